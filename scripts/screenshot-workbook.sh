#!/usr/bin/env bash
# Picture of the demo report's Excel export as a spreadsheet program prints it: writes the
# workbook with `quorix-host report --xlsx`, converts it to PDF with LibreOffice Calc (headless)
# and keeps page 1 as PNG:
#   bash scripts/screenshot-workbook.sh [BUILD_DIR] [OUTPUT_PNG]
# Needs the demo database (bash scripts/demo.sh BUILD_DIR), poppler's pdftoppm and LibreOffice
# Calc (Debian libreoffice-calc-nogui; for this picture only, not installed by install-deps.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$here/$build" ;; esac
output=${2:-$here/docs/report-workbook.png}
command -v soffice > /dev/null || { echo "screenshot-workbook: needs soffice (apt-get install libreoffice-calc-nogui)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export QX_USER="${QX_DEMO_USER:-demo}" QX_PASSWORD="${QX_DEMO_PASSWORD:-demo}" LANG=es_CO.UTF-8 LC_ALL=
"$build/bin/quorix-host" report --database "$build/demo/quorix-demo.sqlite" --company 1 --month 6 --year 2024 \
  --prototype 1 --provision 1 --xlsx "$work/reporte.xlsx"
HOME="$work" soffice --headless --convert-to pdf --outdir "$work" "$work/reporte.xlsx" > /dev/null
pdftoppm -r 110 -f 1 -l 1 -png -singlefile "$work/reporte.pdf" "${output%.png}"
echo "screenshot: $output"
