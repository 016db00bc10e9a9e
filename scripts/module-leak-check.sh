#!/usr/bin/env bash
# Leak check of the module's load and unload: runs tests/module's module_load_cycles under
# valgrind with a few cycles and with 100 more, and fails when the longer run leaves more memory
# unreleased at exit (in use, definitely or indirectly lost) than the shorter one:
#   bash scripts/module-leak-check.sh [BUILD_DIR]
# Takes a few minutes (valgrind runs the whole host side, embedded server included).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$here/$build" ;; esac
program="$build/bin/module_load_cycles"
[ -x "$program" ] || { echo "leak check: $program is missing; build the tests first" >&2; exit 1; }

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8
export XDG_RUNTIME_DIR="$logs"

# Bytes valgrind reports on the line of one kind ("in use at exit", "definitely lost", ...).
bytes() { grep -E "$2:" "$1" | head -1 | sed -E 's/.*: ([0-9,]+) bytes.*/\1/; s/,//g'; }

for cycles in 5 105; do
  valgrind --leak-check=full --show-leak-kinds=definite,indirect "$program" "$cycles" >"$logs/$cycles.log" 2>&1 &
done
wait

status=0
for kind in "in use at exit" "definitely lost" "indirectly lost"; do
  few=$(bytes "$logs/5.log" "$kind")
  many=$(bytes "$logs/105.log" "$kind")
  echo "$kind: ${few:-?} bytes after 5 cycles, ${many:-?} bytes after 105"
  if [ -z "$few" ] || [ -z "$many" ] || [ "$many" -gt "$few" ]; then status=1; fi
done
if [ "$status" -ne 0 ]; then
  echo "leak check: memory left after the cycles grows with their number" >&2
  grep -A12 -E "(definitely|indirectly) lost in" "$logs/105.log" | head -60 >&2 || true
fi
exit "$status"
