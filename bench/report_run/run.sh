#!/usr/bin/env bash
# The whole report run to PDF, timed on generated data, with its floor beside it:
#   bench/report_run/run.sh [BUILD] [CONTRACTS...]      (defaults: build, 1000 10000 100000)
# For each size: the batch report (`quorix-host report ... --pdf`) embedded on SQLite, over
# loopback HTTP to qnmrprce-server on SQLite, and over loopback HTTP on PostgreSQL (a throwaway
# cluster from scripts/start-postgres.sh; skipped when PostgreSQL is missing). Each run gives
# its wall time and peak memory (client; the server's own peak beside it), and the floor: one
# SQL statement computing every printed figure (report_floor_query) plus the PDF writing of
# the run's own pages (timed inside the run by the preloaded qx_pdf_write_timing). Prints a
# Markdown table. Generated databases are kept in BUILD/bench-data and reused.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000 100000)

company=1 year=2024 month=6 prototype=2 provision=1
cmake --build "$build" --target quorix-host RErAZeVa qnmrprce-server qnmrprce-demo-db report_floor_query \
  qx_pdf_write_timing >/dev/null
bin="$build/bin"
preload="$build/lib/libqx_pdf_write_timing.so"
data="$build/bench-data"
work=$(mktemp -d)
mkdir -p "$data"
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
export QX_USER=demo QX_PASSWORD=demo QX_DEMO_USER=demo QX_DEMO_PASSWORD=demo

server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck disable=SC1091
source "$root/scripts/start-postgres.sh" >/dev/null 2>&1 || true

start_server() {  # DATABASE -> sets server_pid and port
  "$bin/qnmrprce-server" --database "$1" --listen 127.0.0.1:0 >"$work/server.out" 2>"$work/server.err" &
  server_pid=$!
  for _ in $(seq 1 200); do
    port=$(sed -n 's/.*escuchando en http:\/\/127.0.0.1:\([0-9]*\).*/\1/p' "$work/server.out")
    [ -n "$port" ] && return 0
    sleep 0.05
  done
  echo "bench: the server did not start: $(cat "$work/server.err")" >&2
  exit 1
}

stop_server() {  # prints the server's peak memory in MB
  awk '/VmHWM/ {printf "%.0f", $2 / 1024}' "/proc/$server_pid/status"
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}

# Runs one batch report; sets wall (s), peak (MB), pdf (s), pages.
report() {  # CONNECTION-OPTIONS...
  local pdf_file="$work/report.pdf"
  if ! LD_PRELOAD="$preload" /usr/bin/time -f '%e %M' -o "$work/time" "$bin/quorix-host" report "$@" \
      --company $company --month $month --year $year --prototype $prototype --provision $provision \
      --pdf "$pdf_file" 2>"$work/report.err"; then
    echo "bench: the report failed:" >&2; cat "$work/report.err" >&2
    exit 1
  fi
  read -r wall peak_kb <"$work/time"
  peak=$((peak_kb / 1024))
  read -r pdf pages < <(sed -n 's/^pdf-writing: \([0-9.]*\) s, \([0-9]*\) pages$/\1 \2/p' "$work/report.err")
}

floor_query() {  # DATABASE -> sets query (s), rows
  read -r query rows < <("$bin/report_floor_query" "$1" $company $year $month $prototype $provision |
                           sed -n 's/^floor-query: \([0-9.]*\) s, \([0-9]*\) rows.*/\1 \2/p')
}

row() {  # CONTRACTS MODE SERVER-PEAK
  local floor ratio
  floor=$(awk -v q="$query" -v p="$pdf" 'BEGIN {printf "%.2f", q + p}')
  ratio=$(awk -v w="$wall" -v f="$floor" 'BEGIN {printf "%.2f", w / f}')
  printf '| %s | %s | %s | %s | %s s | %s MB | %s | %s s + %s s = %s s | %sx |\n' \
    "$1" "$2" "$rows" "$pages" "$wall" "$peak" "$3" "$query" "$pdf" "$floor" "$ratio"
}

echo "Machine: $(nproc) cores ($(lscpu | sed -n 's/^Model name: *//p' | head -n 1)), $(free -g | awk '/Mem:/ {print $2}') GB;" \
     "load average $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
echo "| Contracts | Run | Rows printed | Pages | Wall | Peak memory (client) | Server peak | Floor (query + PDF) | Ratio to floor |"
echo "|---|---|---|---|---|---|---|---|---|"
for n in "${sizes[@]}"; do
  db="$data/contracts-$n.sqlite"
  if [ ! -f "$db" ]; then "$bin/qnmrprce-demo-db" --out "$db.tmp" --contracts "$n" >/dev/null && mv "$db.tmp" "$db"; fi

  floor_query "$db"
  report --database "$db"
  row "$n" "embedded, SQLite" "-"

  start_server "$db"
  report --server "127.0.0.1:$port"
  row "$n" "loopback HTTP, SQLite" "$(stop_server) MB"

  if [ -n "${QX_PG_CONN:-}" ]; then
    "$bin/qnmrprce-demo-db" --database "$QX_PG_CONN" --contracts "$n" >/dev/null
    # Statistics after the bulk load, as a database administrator would gather them.
    "$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)/psql" -X -q "$QX_PG_CONN" -c ANALYZE
    floor_query "postgresql:$QX_PG_CONN"
    start_server "postgresql:$QX_PG_CONN"
    report --server "127.0.0.1:$port"
    row "$n" "loopback HTTP, PostgreSQL" "$(stop_server) MB"
  fi
done
