#!/usr/bin/env bash
# Runs the test suite of one build folder: starts a private PostgreSQL server for the tests
# that need one (scripts/start-postgres.sh exports its connection settings), pins the locale
# and the Qt platform, and runs ctest; arguments after the folder go to ctest (`-L threads`
# picks the tests `make test-tsan` runs).
set -euo pipefail
build=${1:-build}
shift || true
here=$(cd "$(dirname "$0")" && pwd)

if [ -x "$here/start-postgres.sh" ] || [ -f "$here/start-postgres.sh" ]; then
  # shellcheck disable=SC1091
  source "$here/start-postgres.sh" "$build"
fi
export QT_QPA_PLATFORM=offscreen
# Qt wants a private runtime folder; CI shells have none.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
fi
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# Read by a ThreadSanitizer build only: a report ends the process with exit code 66, so its test
# fails; what is outside our code is suppressed by tsan.supp. QProcess starts a child by a
# vfork-like clone followed by exec, which TSan takes for the fork of a threaded process and
# would then refuse the parent any new thread (die_after_fork).
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$here/tsan.supp}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 "$@"
