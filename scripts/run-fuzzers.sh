#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (ASan+UBSan) in their own build folder
# and runs each one for a bounded time, starting from the seeds and the regression inputs in
# tests/fuzz/seeds and tests/fuzz/regressions. Fails on the first crash, hang, leak or sanitizer
# report; the input that caused it is kept in the build folder (fuzz-findings/). Called by
# .ci/run after the test builds.
#   scripts/run-fuzzers.sh [build-folder] [seconds-per-target]   (defaults: build-fuzz, 30)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-build-fuzz}
seconds=${2:-${QX_FUZZ_SECONDS:-30}}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DQX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

export LANG=C.UTF-8 LC_ALL=C.UTF-8
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
findings="$build/fuzz-findings"
mkdir -p "$findings"

for target in separar_parametros comma_text date_routines wire_json http_request; do
  corpus=$(mktemp -d)
  cp "$root/tests/fuzz/seeds/$target/"* "$root/tests/fuzz/regressions/$target/"* "$corpus/"
  echo "fuzz: $target for $seconds s"
  # -timeout: one input running longer than 10 s counts as a hang.
  if ! "$build/bin/fuzz_$target" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=4096 -print_final_stats=1 -artifact_prefix="$findings/$target-" >"$findings/$target.log" 2>&1; then
    tail -n 60 "$findings/$target.log"
    echo "fuzz: $target found a fault; the input is in $findings"
    rm -rf "$corpus"
    exit 1
  fi
  grep -E '^stat::number_of_executed_units' "$findings/$target.log" || true
  rm -rf "$corpus"
done
echo "fuzz: every target ran $seconds s without a finding"
