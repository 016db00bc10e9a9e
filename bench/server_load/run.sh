#!/usr/bin/env bash
# Many users on qnmrprce-server: 16 clients running the whole report read ahead and 48 running
# the lookup dialog's queries, for a while, against one server on SQLite, one on PostgreSQL and
# three on PostgreSQL behind haproxy (server_load_bench, one run per configuration):
#   bench/server_load/run.sh [BUILD] [--duration S] [--short] [--only sqlite|postgres|cluster]
#                            [--reports dataset|host]
# --duration defaults to 300 s; --short is 20 s. --reports host runs quorix-host processes in
# place of the in-process report clients (see README.md for why the default is dataset).
# PostgreSQL is a private cluster (scripts/start-postgres.sh), restarted between its two
# configurations so each starts from a fresh server. The 2,000-contract database is generated
# once into BUILD/bench-data. Prints a Markdown table; the raw figures (one JSON line per
# configuration, with per-second samples) and any wedged server's threads stay in
# BUILD/bench-results/server_load-STAMP/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=build duration=300 only="sqlite postgres cluster" reports=dataset
while [ $# -gt 0 ]; do
  case "$1" in
    --duration) duration=$2; shift 2 ;;
    --short) duration=20; shift ;;
    --only) only=$2; shift 2 ;;
    --reports) reports=$2; shift 2 ;;
    -*) echo "usage: $0 [BUILD] [--duration S] [--short] [--only sqlite|postgres|cluster] [--reports dataset|host]" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
case "$build" in /*) ;; *) build="$root/$build" ;; esac

cmake --build "$build" --target server_load_bench qnmrprce-server qnmrprce-demo-db quorix-host RErAZeVa >/dev/null
bin="$build/bin"
data="$build/bench-data"
out="$build/bench-results/server_load-$(date -u +%Y%m%d-%H%M%S)"
mkdir -p "$data" "$out"
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
export QX_DEMO_USER=demo QX_DEMO_PASSWORD=demo

db="$data/contracts-2000.sqlite"
if [ ! -f "$db" ]; then "$bin/qnmrprce-demo-db" --out "$db.tmp" --contracts 2000 >/dev/null && mv "$db.tmp" "$db"; fi

if [[ " $only " == *" postgres "* || " $only " == *" cluster "* ]]; then
  # Always a private PostgreSQL: the benchmark fills its database with the demo data.
  unset QX_PG_CONN
  # shellcheck disable=SC1091
  source "$root/scripts/start-postgres.sh" >/dev/null || true
  [ -n "${QX_PG_CONN:-}" ] || { echo "bench: no private PostgreSQL (see above)" >&2; exit 1; }
  "$bin/qnmrprce-demo-db" --database "$QX_PG_CONN" --contracts 2000 >/dev/null
fi

rows=() notes=()
run() {  # CONFIG DATABASE [POSTMASTER]
  local result
  result=$("$bin/server_load_bench" --config "$1" --database "$2" --duration "$duration" --reports "$reports" \
    --postmaster "${3:-0}" --raw "$out/raw.jsonl" --work "$out")
  rows+=("$(grep '^|' <<<"$result")")
  while IFS= read -r line; do notes+=("$line"); done < <(grep -v '^|' <<<"$result" || true)
}

started=$(date -u '+%Y-%m-%d %H:%M UTC')
commit=$(git -C "$root" rev-parse --short HEAD)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for config in $only; do
  case "$config" in
    sqlite)
      cp "$db" "$out/load.sqlite"
      run sqlite "$out/load.sqlite"
      rm -f "$out"/load.sqlite*
      ;;
    postgres | cluster)
      # A fresh server for each configuration: its size is this run's alone.
      "${QX_PG_CTL[@]}" -m fast -w restart >/dev/null
      run "$config" "$QX_PG_CONN" "$(head -n 1 "$QX_PG_DIR/data/postmaster.pid")"
      ;;
    *) echo "bench: unknown configuration $config" >&2; exit 2 ;;
  esac
done
rm -f "$out"/report-*.pdf

echo "Machine: $(nproc) cores, load average $load_before at the start; $started; commit $commit"
echo "$duration s per configuration; reports by $reports; 16 report clients, 48 lookup clients"
echo
echo "| Configuration | Load | Reports | Report p50 / p99 | Lookups | Lookup p50 / p99 | Requests/s | Errors | Wedged | Server RSS peak / end (MB) | PostgreSQL RSS peak / end (MB) | Most PostgreSQL connections |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
if [ ${#notes[@]} -gt 0 ]; then echo; printf '%s\n' "${notes[@]}"; fi
echo
echo "Raw figures: $out/raw.jsonl"
