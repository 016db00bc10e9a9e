#!/usr/bin/env bash
# Runs the whole test suite of one build folder: starts a private PostgreSQL server for the
# tests that need one (scripts/start-postgres.sh exports its connection settings), pins the
# locale and the Qt platform, and runs ctest.
set -euo pipefail
build=${1:-build}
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
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
