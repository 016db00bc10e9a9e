#!/usr/bin/env bash
# Picture of the report preview with its outline pane (groups and page thumbnails) after a run
# of the demo report, taken on a virtual X screen by build/bin/preview_screenshot:
#   bash scripts/screenshot-preview.sh [BUILD_DIR] [OUTPUT_PNG] [--trace]
# (--trace: with the window of one row's bases open over it; see screenshot-trace.sh)
# Needs the demo database (bash scripts/demo.sh BUILD_DIR) and xvfb-run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$here/$build" ;; esac
output=${2:-$here/docs/report-preview.png}
mkdir -p "$(dirname "$output")"
LANG=es_CO.UTF-8 LC_ALL= QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" \
  "$build/bin/preview_screenshot" "$build/demo/quorix-demo.sqlite" "$output" ${3:+"$3"}
echo "screenshot: $output"
