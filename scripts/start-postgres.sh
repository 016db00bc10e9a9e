#!/usr/bin/env bash
# Starts a throwaway PostgreSQL cluster for the tests and exports its connection string in
# QX_PG_CONN. Meant to be sourced (scripts/run-tests.sh does): the cluster lives in a temporary
# folder, listens on a free port of 127.0.0.1 only, trusts local logins, and is stopped and
# removed when the sourcing shell exits; QX_PG_CTL_COMMAND names a command that stops, starts or
# restarts it (pg_ctl's arguments). Does nothing when QX_PG_CONN is already set, or when
# PostgreSQL is not installed (the PostgreSQL tests then skip). As root, the server runs as the
# `postgres` user, since PostgreSQL refuses to run as root.

qx_pg_start() {
  local bindir initdb data dir port tries options runas=()
  bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  initdb="$bindir/initdb"
  if [ -z "$bindir" ] || [ ! -x "$initdb" ]; then
    echo "start-postgres: PostgreSQL is not installed; PostgreSQL tests will be skipped" >&2
    return 0
  fi
  dir=$(mktemp -d "${TMPDIR:-/tmp}/qx-pg.XXXXXX") || return 1
  data="$dir/data"
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$dir"
    if command -v runuser >/dev/null; then runas=(runuser -u postgres --); else runas=(su postgres -s /bin/sh -c '"$0" "$@"'); fi
  fi

  # A port with nobody listening on it, below the ports the system hands out to outgoing
  # connections (a client's socket on the port would make the start, or a test's restart,
  # fail); the server start below fails if someone takes it first.
  local first=20000 last
  last=$(awk '{print $1 - 1}' /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32767)
  [ "$last" -gt "$first" ] || last=32767
  for tries in $(seq 1 50); do
    port=$((first + RANDOM % (last - first + 1)))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
  done

  # Text compares by code point (collation C, as SQLite does) and changes case by Unicode rules
  # (a UTF-8 character type: UPPER('ñ') is 'Ñ').
  if ! "${runas[@]}" "$initdb" -D "$data" -U qx -A trust -E UTF8 --locale=C --lc-ctype=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1; then
    echo "start-postgres: initdb failed:" >&2; cat "$dir/initdb.log" >&2
    return 1
  fi
  options="-p $port -k $dir -c listen_addresses=127.0.0.1 -c max_connections=400 -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
  if ! "${runas[@]}" "$bindir/pg_ctl" -D "$data" -l "$dir/server.log" -w -t 60 -o "$options" start >/dev/null; then
    echo "start-postgres: the server did not start:" >&2; cat "$dir/server.log" >&2
    return 1
  fi
  if ! "$bindir/psql" -X -q -h 127.0.0.1 -p "$port" -U qx -d postgres -c "CREATE DATABASE qx_test" >/dev/null; then
    echo "start-postgres: could not create the test database" >&2
    return 1
  fi

  QX_PG_DIR=$dir
  QX_PG_CTL=("${runas[@]}" "$bindir/pg_ctl" -D "$data")
  export QX_PG_CONN="host=127.0.0.1 port=$port user=qx dbname=qx_test"
  # For the fault tests, which stop, start and restart this cluster: a command that passes its
  # arguments (stop -m fast, start, restart) to pg_ctl for it, as the user it runs as, with its
  # log and options.
  printf '#!/usr/bin/env bash\nexec %s -l %q -o %q "$@"\n' "$(printf '%q ' "${QX_PG_CTL[@]}")" "$dir/server.log" "$options" >"$dir/pg-ctl"
  chmod +x "$dir/pg-ctl"
  export QX_PG_CTL_COMMAND="$dir/pg-ctl"
  # Stop the cluster when the sourcing shell exits, after whatever it already does then.
  local previous
  previous=$(trap -p EXIT | sed -e "s/^trap -- '//" -e "s/' EXIT\$//")
  trap "qx_pg_stop${previous:+; $previous}" EXIT
  echo "start-postgres: PostgreSQL on 127.0.0.1:$port (QX_PG_CONN exported)" >&2
}

qx_pg_stop() {
  [ -n "${QX_PG_DIR:-}" ] || return 0
  "${QX_PG_CTL[@]}" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$QX_PG_DIR"
  QX_PG_DIR=
  unset QX_PG_CTL_COMMAND
}

if [ -z "${QX_PG_CONN:-}" ]; then
  qx_pg_start
fi
