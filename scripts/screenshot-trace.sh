#!/usr/bin/env bash
# Picture of the window of a row's bases open over the report preview, after a run of the demo
# report (screenshot-preview.sh with build/bin/preview_screenshot --trace):
#   bash scripts/screenshot-trace.sh [BUILD_DIR] [OUTPUT_PNG]
# Needs the demo database (bash scripts/demo.sh BUILD_DIR) and xvfb-run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
exec bash "$here/scripts/screenshot-preview.sh" "${1:-build}" "${2:-$here/docs/report-trace.png}" --trace
