#!/usr/bin/env python3
"""Peak memory of qnmrprce-server while a burst of logins arrives at once.

    bench/login_burst/run.py [BUILD] [--logins N] [--server PATH]

Builds a small demo database, starts qnmrprce-server (BUILD/bin, or --server to compare another
build) on a free loopback port with its default memory budget, and sends N logins (64) at once,
one connection each: half with the demo user's password, half wrong ones under other names,
spread over 16 loopback addresses as a guesser spreads them past the login throttle. Prints the
server's peak resident memory (VmHWM) before and after the burst, what the logins got back and
how long the burst took."""
import argparse, collections, http.client, json, os, subprocess, sys, tempfile, threading, time


def peak_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def login(host, port, source, user, password):
    connection = http.client.HTTPConnection(host, port, timeout=120, source_address=(source, 0))
    try:
        connection.request("POST", "/v1/login", json.dumps({"user": user, "password": password}),
                           {"Content-Type": "application/json"})
        return connection.getresponse().status
    except OSError:
        return "no answer"
    finally:
        connection.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--logins", type=int, default=64)
    parser.add_argument("--server", help="the qnmrprce-server to measure (default: BUILD/bin's)")
    args = parser.parse_args()
    bin_dir = os.path.join(args.build, "bin")
    server_exe = args.server or os.path.join(bin_dir, "qnmrprce-server")
    database = os.path.join(tempfile.mkdtemp(), "logins.sqlite")
    env = dict(os.environ, QX_DEMO_USER="demo", QX_DEMO_PASSWORD="demo")
    subprocess.run([os.path.join(bin_dir, "qnmrprce-demo-db"), "--out", database, "--contracts", "50"],
                   check=True, env=env, stdout=subprocess.DEVNULL)
    server = subprocess.Popen([server_exe, "--database", database, "--listen", "127.0.0.1:0"],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        host, port = server.stdout.readline().strip().split()[-1].split("//")[-1].rsplit(":", 1)
        port = int(port)
        if login(host, port, "127.0.0.1", "demo", "demo") != 200:
            sys.exit("the demo user could not log in")
        before = peak_kb(server.pid)
        outcomes = collections.Counter()
        lock = threading.Lock()

        def one(i):
            right = i % 2 == 0
            status = login(host, port, f"127.0.0.{1 + i % 16}", "demo" if right else f"intruso{i}",
                           "demo" if right else f"mala{i}")
            with lock:
                outcomes[f"{'right' if right else 'wrong'} {status}"] += 1

        started = time.time()
        threads = [threading.Thread(target=one, args=(i,)) for i in range(args.logins)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        elapsed = time.time() - started
        print(f"{args.logins} logins at once in {elapsed:.1f} s; server peak RSS {peak_kb(server.pid) / 1024:.0f} MB "
              f"(before the burst {before / 1024:.0f} MB); answers {dict(sorted(outcomes.items()))}")
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
