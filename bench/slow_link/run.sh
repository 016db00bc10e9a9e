#!/usr/bin/env bash
# The batch report over a slow link: quorix-host reaches qnmrprce-server through delay_proxy,
# which holds every chunk DELAY ms each way and counts request-answer turns.
#   bench/slow_link/run.sh [BUILD] [CONTRACTS] [ROUND-TRIP-MS...]   (defaults: build, 2000, 0 2 20 50)
# Report of company 1 (1,101 of the 2,000 generated contracts), June 2024, prototype 2,
# provision 1, on SQLite. Each round trip is run read ahead (the default) and, at 0 and 2 ms,
# row by row (QX_READ_AHEAD=0; slower links take minutes that way). Prints a Markdown table:
# wall time and turns per run. The generated database is kept in BUILD/bench-data.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
contracts=${2:-2000}
shift 2 || true
trips=("$@")
[ ${#trips[@]} -gt 0 ] || trips=(0 2 20 50)

cmake --build "$build" --target quorix-host RErAZeVa qnmrprce-server qnmrprce-demo-db delay_proxy >/dev/null
bin="$build/bin"
data="$build/bench-data"
work=$(mktemp -d)
mkdir -p "$data"
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
export QX_USER=demo QX_PASSWORD=demo QX_DEMO_USER=demo QX_DEMO_PASSWORD=demo

server_pid= proxy_pid=
cleanup() {
  for p in $proxy_pid $server_pid; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

db="$data/contracts-$contracts.sqlite"
if [ ! -f "$db" ]; then "$bin/qnmrprce-demo-db" --out "$db.tmp" --contracts "$contracts" >/dev/null && mv "$db.tmp" "$db"; fi

"$bin/qnmrprce-server" --database "$db" --listen 127.0.0.1:0 >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 1 200); do
  port=$(sed -n 's/.*escuchando en http:\/\/127.0.0.1:\([0-9]*\).*/\1/p' "$work/server.out")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "bench: the server did not start: $(cat "$work/server.err")" >&2; exit 1; }

run() {  # ROUND-TRIP-MS READ-AHEAD(0|1) -> prints a table row
  local delay=$(( $1 / 2 )) turns wall
  "$bin/delay_proxy" 0 "127.0.0.1:$port" "$delay" "$work/turns" >"$work/proxy.out" &
  proxy_pid=$!
  for _ in $(seq 1 100); do grep -q listening "$work/proxy.out" 2>/dev/null && break; sleep 0.05; done
  local proxy_port
  proxy_port=$(sed -n 's/^listening on //p' "$work/proxy.out")
  if ! QX_READ_AHEAD=$2 /usr/bin/time -f '%e' -o "$work/time" "$bin/quorix-host" report --server "127.0.0.1:$proxy_port" \
      --company 1 --month 6 --year 2024 --prototype 2 --provision 1 --pdf "$work/report.pdf" 2>"$work/report.err"; then
    echo "bench: the report failed:" >&2; cat "$work/report.err" >&2; exit 1
  fi
  sleep 0.3
  turns=$(cat "$work/turns")
  wall=$(cat "$work/time")
  kill "$proxy_pid"; wait "$proxy_pid" 2>/dev/null || true; proxy_pid=
  printf '| %s ms | %s | %s s | %s |\n' "$1" "$([ "$2" = 1 ] && echo "read ahead" || echo "row by row")" "$wall" "$turns"
}

echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
echo "| Round trip | Path | Wall | Turns |"
echo "|---|---|---|---|"
for t in "${trips[@]}"; do
  run "$t" 1
  if [ "$t" -le 2 ]; then run "$t" 0; fi
done
