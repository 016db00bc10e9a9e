#!/usr/bin/env bash
# Three qnmrprce-server instances on one PostgreSQL behind haproxy, on this machine, to try the
# load-balanced arrangement (server/README.md, "Several servers behind a load balancer"):
#   bash scripts/cluster.sh start [BUILD]   starts it and prints where to connect
#   bash scripts/cluster.sh status          what runs
#   bash scripts/cluster.sh stop            stops all of it and removes its files
# Without QX_PG_CONN it starts a private PostgreSQL (as scripts/start-postgres.sh does) and
# fills it with the demo data; with QX_PG_CONN it uses that database as it is. haproxy listens
# on 127.0.0.1:QX_CLUSTER_PORT (8710), the instances on the three ports after it. Its files
# (logs, process ids) live in QX_CLUSTER_DIR (${TMPDIR:-/tmp}/qx-cluster). Each instance runs
# QX_CLUSTER_DB_WORKERS database workers (8) and QX_CLUSTER_RUNS read runs (16); start refuses an
# arrangement whose connections PostgreSQL's max_connections cannot hold.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
state=${QX_CLUSTER_DIR:-${TMPDIR:-/tmp}/qx-cluster}
port=${QX_CLUSTER_PORT:-8710}
workers=${QX_CLUSTER_DB_WORKERS:-8}
runs=${QX_CLUSTER_RUNS:-16}
instances=3
grace=10  # seconds an instance has to finish its requests when stopped

say() { echo "cluster: $*" >&2; }

# Whether the process named is alive: a zombie (ended, its exit not yet collected) is not.
alive() {
  local pid
  [ -f "$state/$1.pid" ] || return 1
  pid=$(cat "$state/$1.pid")
  kill -0 "$pid" 2>/dev/null && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$pid/stat" 2>/dev/null
}

# Waits until host:port answers GET /v1/health with 200.
wait_healthy() {
  local address=$1 tries
  for tries in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/${address%:*}/${address##*:}" &&
        printf 'GET /v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n' >&3 &&
        head -n 1 <&3) 2>/dev/null | grep -q ' 200 '; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# PostgreSQL must hold every instance's connections at their most (two a database worker, the
# owner's and the free queries' reader, and one a read run) beside those already open, within
# what it keeps for superusers.
check_connections() {
  local psql max reserved used need
  psql=$(command -v psql || ls /usr/lib/postgresql/*/bin/psql 2>/dev/null | sort -V | tail -n 1)
  [ -n "$psql" ] || { say "psql is not installed; cannot check PostgreSQL's max_connections"; return 1; }
  max=$("$psql" -X -At -d "$QX_PG_CONN" -c "SHOW max_connections") || { say "cannot reach PostgreSQL at $QX_PG_CONN"; return 1; }
  reserved=$("$psql" -X -At -d "$QX_PG_CONN" -c "SHOW superuser_reserved_connections")
  used=$("$psql" -X -At -d "$QX_PG_CONN" -c "SELECT count(*) FROM pg_stat_activity WHERE backend_type = 'client backend'")
  need=$((instances * (2 * workers + runs)))
  if [ $((need + used)) -gt $((max - reserved)) ]; then
    say "PostgreSQL takes $max connections ($reserved kept for superusers, $used open now), but $instances instances" \
        "with $workers database workers and $runs read runs each may open $need (2 x workers + runs each):" \
        "raise max_connections or lower QX_CLUSTER_DB_WORKERS or QX_CLUSTER_RUNS"
    return 1
  fi
}

start() {
  local build=${1:-build} i
  case "$build" in /*) ;; *) build="$here/$build" ;; esac
  for program in qnmrprce-server qnmrprce-demo-db; do
    [ -x "$build/bin/$program" ] || { say "$build/bin/$program is missing; build first"; exit 1; }
  done
  command -v haproxy >/dev/null || { say "haproxy is not installed (scripts/install-deps.sh installs it)"; exit 1; }
  if alive haproxy || alive s1 || alive s2 || alive s3; then say "already running (stop it first)"; exit 1; fi
  rm -rf "$state"
  mkdir -p "$state"

  if [ -z "${QX_PG_CONN:-}" ]; then
    # shellcheck disable=SC1091
    source "$here/scripts/start-postgres.sh"
    [ -n "${QX_PG_CONN:-}" ] || { say "PostgreSQL is not installed"; exit 1; }
    trap - EXIT  # the cluster outlives this script; stop removes it
    printf '%q ' "${QX_PG_CTL[@]}" >"$state/pg_ctl"
    echo "$QX_PG_DIR" >"$state/pg_dir"
    say "demo data into the private PostgreSQL"
    "$build/bin/qnmrprce-demo-db" --database "$QX_PG_CONN" >"$state/demo-db.log" 2>&1
  fi
  echo "$QX_PG_CONN" >"$state/database"
  check_connections || { stop; exit 1; }

  local addresses=()
  for i in 1 2 3; do
    addresses+=("127.0.0.1:$((port + i))")
    # Idle connections stay open longer than haproxy keeps them, so haproxy never sends a
    # request on a connection the instance is closing; haproxy is the trusted proxy.
    nohup "$build/bin/qnmrprce-server" --database "$QX_PG_CONN" --listen "${addresses[i - 1]}" \
      --keep-alive 30 --trusted-proxy 127.0.0.1 --db-workers "$workers" --runs "$runs" --grace "$grace" \
      >"$state/s$i.log" 2>&1 </dev/null &
    echo $! >"$state/s$i.pid"
  done
  for i in 1 2 3; do
    # Alive too: whatever else listens on the port might answer the health check.
    { wait_healthy "${addresses[i - 1]}" && alive "s$i"; } ||
      { say "instance $i did not start:"; cat "$state/s$i.log" >&2; stop; exit 1; }
  done

  QX_LB_LISTEN="127.0.0.1:$port" QX_SERVER_1=${addresses[0]} QX_SERVER_2=${addresses[1]} QX_SERVER_3=${addresses[2]} \
    nohup haproxy -f "$here/server/deploy/haproxy.cfg" >"$state/haproxy.log" 2>&1 </dev/null &
  echo $! >"$state/haproxy.pid"
  { wait_healthy "127.0.0.1:$port" && alive haproxy; } ||
    { say "haproxy did not start:"; cat "$state/haproxy.log" >&2; stop; exit 1; }

  say "haproxy on 127.0.0.1:$port, instances on ${addresses[*]}, database in $state/database"
  say "try: QX_USER=demo QX_PASSWORD=demo $build/bin/quorix-host --server 127.0.0.1:$port --company 1"
  say "stop with: bash scripts/cluster.sh stop"
}

# Stops every process it started and returns only when all have ended: SIGTERM, the grace time
# (and a little more), then SIGKILL and a wait.
stop() {
  local name tries
  for name in haproxy s1 s2 s3; do
    if alive "$name"; then kill -TERM "$(cat "$state/$name.pid")" 2>/dev/null || true; fi
  done
  for name in haproxy s1 s2 s3; do
    for tries in $(seq 1 $(((grace + 5) * 10))); do alive "$name" || break; sleep 0.1; done
    if alive "$name"; then
      say "$name did not stop within $((grace + 5)) s; killing it"
      kill -KILL "$(cat "$state/$name.pid")" 2>/dev/null || true
      while alive "$name"; do sleep 0.05; done
    fi
  done
  if [ -f "$state/pg_ctl" ]; then
    eval "$(cat "$state/pg_ctl") -m fast -w stop" >/dev/null 2>&1 || true
    rm -rf "$(cat "$state/pg_dir")"
  fi
  rm -rf "$state"
  say "stopped"
}

status() {
  local name
  for name in haproxy s1 s2 s3; do
    if alive "$name"; then echo "$name: running (pid $(cat "$state/$name.pid"))"; else echo "$name: not running"; fi
  done
}

case "${1:-}" in
  start) start "${2:-build}" ;;
  stop) stop ;;
  status) status ;;
  *) echo "usage: $0 start [BUILD] | status | stop" >&2; exit 2 ;;
esac
