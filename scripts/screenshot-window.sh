#!/usr/bin/env bash
# Screenshot of quorix-host with the report window as a user first sees it (today's month and
# year, the demo company chosen), taken on a virtual X screen:
#   bash scripts/screenshot-window.sh [BUILD_DIR] [OUTPUT_PNG]
# Needs the demo database (bash scripts/demo.sh BUILD_DIR), xvfb-run and ImageMagick's import.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$here/$build" ;; esac
output=${2:-$here/docs/report-window.png}
mkdir -p "$(dirname "$output")"

export QX_USER="${QX_DEMO_USER:-demo}"
export QX_PASSWORD="${QX_DEMO_PASSWORD:-demo}"
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 650x409x24" bash -c '
  "$0/bin/quorix-host" --database "$0/demo/quorix-demo.sqlite" --company 1 &
  host=$!
  sleep 3
  import -window root "$1"
  kill "$host"
  wait "$host" || true
' "$build" "$output"
echo "screenshot: $output"
