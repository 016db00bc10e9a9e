#!/usr/bin/env python3
"""Peak memory of qnmrprce-server while several users send free-query bombs at once.

    bench/free_query_bombs/run.py [BUILD] [--users N] [--rounds R] [--postgres] [--only I]

Builds a demo database (SQLite, or a database on QX_PG_CONN with --postgres), starts
qnmrprce-server on a free loopback port with the default caps and memory budget, logs N users
in, and has them send R rounds of resource bombs each, all at once (endless recursive rows,
cross joins, huge strings, sleeps past the limit). Prints the server's peak resident memory
(VmHWM), what the bombs got back, and whether an ordinary query still answered afterwards.
--only sends one bomb of the list; BOMBS_VERBOSE=1 prints each refusal's message."""
import argparse, collections, json, os, subprocess, sys, tempfile, threading, time, urllib.request, urllib.error

BOMBS = {
    "sqlite": [
        "select * from (with recursive r(n) as (select 1 union all select n + 1 from r) select n, 'relleno de texto' from r) x",
        "select a.*, b.* from nm_baspr a, nm_baspr b",
        "select printf('%.*c', 3000000, 'x') from nm_contr",
        "select * from (with recursive r(s) as (select 'x' union all select s || s from r) select s from r) x",
        "select count(*) from nm_baspr a, nm_baspr b, nm_baspr c",
    ],
    "postgresql": [
        "select * from (with recursive r(n) as (select 1 union all select n + 1 from r) select n, 'relleno de texto' from r) x",
        "select a.*, b.* from nm_baspr a, nm_baspr b",
        "select repeat('x', 3000000) from nm_contr",
        "select count(*) from nm_baspr a, nm_baspr b, nm_baspr c",
        "select a.cod_empl, repeat(b.nom_empl, 1000) from nm_contr a, bi_emple b",
    ],
}
ORDINARY = "SELECT DISTINCT 1 FROM NM_PROPA WHERE COD_PROV = 1"


def post(base, path, body, session=None):
    request = urllib.request.Request(base + path, data=json.dumps(body).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    if session:
        request.add_header("Authorization", "Bearer " + session)
    try:
        with urllib.request.urlopen(request, timeout=120) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def peak_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--users", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--postgres", action="store_true")
    parser.add_argument("--only", type=int, help="send only this bomb of the list (from 0)")
    args = parser.parse_args()
    bin_dir = os.path.join(args.build, "bin")
    work = tempfile.mkdtemp()
    env = dict(os.environ, QX_DEMO_USER="demo", QX_DEMO_PASSWORD="demo", QT_QPA_PLATFORM="offscreen")
    if args.postgres:
        conn = os.environ.get("QX_PG_CONN")
        if not conn:
            sys.exit("QX_PG_CONN is not set")
        admin = conn
        name = f"qx_bombs_{os.getpid()}"
        subprocess.run(["psql", "-X", "-q", admin, "-c", f"CREATE DATABASE {name}"], check=True)
        database = conn + f" dbname={name}"
        subprocess.run([os.path.join(bin_dir, "qnmrprce-demo-db"), "--database", database, "--contracts", "2000"],
                       check=True, env=env, stdout=subprocess.DEVNULL)
        kind = "postgresql"
    else:
        database = os.path.join(work, "bombs.sqlite")
        subprocess.run([os.path.join(bin_dir, "qnmrprce-demo-db"), "--out", database, "--contracts", "2000"],
                       check=True, env=env, stdout=subprocess.DEVNULL)
        kind = "sqlite"
    server = subprocess.Popen([os.path.join(bin_dir, "qnmrprce-server"), "--database", database, "--listen", "127.0.0.1:0"],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        address = server.stdout.readline().strip().split()[-1]
        base = address
        idle = peak_kb(server.pid)
        sessions = []
        for _ in range(args.users):
            status, body = post(base, "/v1/login", {"user": "demo", "password": "demo"})
            sessions.append(json.loads(body)["session"])
        outcomes = collections.Counter()
        lock = threading.Lock()

        def user(session, offset):
            for r in range(args.rounds):
                sql = BOMBS[kind][args.only if args.only is not None else (offset + r) % len(BOMBS[kind])]
                status, body = post(base, "/v1/records", {"provider": "DtsPTemporal", "commandText": sql}, session)
                kindname = "ok" if status == 200 else json.loads(body)["error"]["kind"]
                if os.environ.get("BOMBS_VERBOSE") and status != 200:
                    print(status, sql[:40], json.loads(body)["error"]["message"][:150], flush=True)
                with lock:
                    outcomes[f"{status} {kindname}"] += 1

        started = time.time()
        threads = [threading.Thread(target=user, args=(s, i)) for i, s in enumerate(sessions)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        elapsed = time.time() - started
        status, _ = post(base, "/v1/records", {"provider": "DtsPTemporal", "commandText": ORDINARY}, sessions[0])
        print(f"{kind}: {args.users} users x {args.rounds} bombs in {elapsed:.1f} s; server peak RSS "
              f"{peak_kb(server.pid) / 1024:.0f} MB (idle {idle / 1024:.0f} MB); answers {dict(outcomes)}; "
              f"ordinary query afterwards: {status}")
    finally:
        server.terminate()
        server.wait()
        if args.postgres:
            subprocess.run(["psql", "-X", "-q", admin, "-c", f"DROP DATABASE {name} WITH (FORCE)"])


if __name__ == "__main__":
    main()
