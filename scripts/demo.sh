#!/usr/bin/env bash
# The main job of the module on the demo data, as `make demo` runs it after the build:
#   bash scripts/demo.sh [BUILD_DIR]
# creates the demo database with qnmrprce-demo-db, writes the report of the demo company for
# June 2024 (prototype 1, provision 1: cesantías) to a PDF with `quorix-host report`, and prints
# the PDF's path. With a display it then opens quorix-host with the report window.
# The demo user is QX_DEMO_USER / QX_DEMO_PASSWORD ("demo" / "demo" when unset).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$here/$build" ;; esac

for program in qnmrprce-demo-db quorix-host; do
  if [ ! -x "$build/bin/$program" ]; then
    echo "demo: $build/bin/$program is missing; build first (make demo)" >&2
    exit 1
  fi
done

# The host's default database is ../demo/quorix-demo.sqlite beside its bin folder.
mkdir -p "$build/demo"
database="$build/demo/quorix-demo.sqlite"
"$build/bin/qnmrprce-demo-db" --out "$database"

# The demo company is Colombian: without regional settings of the user's own (C or POSIX),
# the report shows Colombian amounts and dates ("4.407.000,00", "25/11/2013").
case "${LC_ALL:-${LANG:-C}}" in
  C | C.* | POSIX) export LANG=es_CO.UTF-8 LC_ALL= ;;
esac

export QX_USER="${QX_DEMO_USER:-demo}"
export QX_PASSWORD="${QX_DEMO_PASSWORD:-demo}"
pdf="$build/demo/reporte-bases-aportes-provisiones.pdf"
"$build/bin/quorix-host" report --database "$database" --company 1 --month 6 --year 2024 \
  --prototype 1 --provision 1 --pdf "$pdf"
echo "demo report: $pdf"

if [ -n "${DISPLAY:-}" ] && [ -z "${QX_DEMO_NO_WINDOW:-}" ]; then
  echo "demo: opening quorix-host (close its window to end)"
  "$build/bin/quorix-host" --database "$database" --company 1
fi
