#!/usr/bin/env python3
"""Peak memory of qnmrprce-server under a mix of large batches, free-query bombs and logins, and
a normal client's latency meanwhile.

    bench/memory_mix/run.py [BUILD] [--server PATH] [--batches N] [--rounds R] [--only SCENARIO]

Builds a 2,000-contract demo database and, for each scenario, starts a fresh qnmrprce-server
(BUILD/bin, or --server to measure another build) with its defaults (8 database workers, the
300 MB memory budget), logs in, and runs the scenario while one normal client sends small
requests one after another, one every 50 ms (DtsPNmParco). Scenarios: idle; N (96) large batches at once, each
the module's largest (a window of 2,048 contracts, both provider reads: 4,096 items, 1.7 MB),
R rounds (2); eight users sending three free-query bombs each; 64 logins at once, half wrong,
from 16 loopback addresses; all of them together. Prints for each the server's peak resident
memory (VmHWM, MiB), the normal client's p50, p99 and worst latency and its failures, and what
the others got back."""
import argparse, collections, http.client, importlib.util, json, os, sqlite3, subprocess, tempfile, threading, time

HERE = os.path.dirname(os.path.abspath(__file__))
JUNE_FIRST, JUNE_LAST = 45444, 45473  # 2024-06-01 and 2024-06-30 as OLE dates


def bombs():
    spec = importlib.util.spec_from_file_location("bombs", os.path.join(HERE, "..", "free_query_bombs", "run.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.BOMBS["sqlite"]


def peak_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0


class Server:
    def __init__(self, exe, database, env):
        self.process = subprocess.Popen([exe, "--database", database, "--listen", "127.0.0.1:0"], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = self.process.stdout.readline().strip().split("//")[-1]
        self.host, port = address.rsplit(":", 1)
        self.port = int(port)

    def post(self, path, body, session=None, source="127.0.0.1", timeout=120):
        connection = http.client.HTTPConnection(self.host, self.port, timeout=timeout, source_address=(source, 0))
        headers = {"Content-Type": "application/json"}
        if session:
            headers["Authorization"] = "Bearer " + session
        try:
            connection.request("POST", path, body if isinstance(body, bytes) else json.dumps(body).encode(), headers)
            answer = connection.getresponse()
            data = answer.read()
            return answer.status, data
        except OSError:
            return "no answer", b""
        finally:
            connection.close()

    def login(self):
        status, body = self.post("/v1/login", {"user": "demo", "password": "demo"})
        return json.loads(body)["session"]

    def stop(self):
        self.process.terminate()
        self.process.wait()


def param(name, kind, t, v):
    return {"name": name, "type": kind, "value": {"t": t, "v": v}}


def batch_body(contracts):
    items = []
    for empr, empl, cont in contracts:
        params = [param("CODEMPR", "integer", 3, empr), param("CODEMPL", "float", 5, empl), param("NROCONT", "string", 258, cont),
                  param("CODPROV", "smallint", 3, 1), param("FECINIC", "datetime", 7, JUNE_FIRST),
                  param("FECFINA", "datetime", 7, JUNE_LAST)]
        items.append({"provider": "DtsPNmPropa", "params": params})
        items.append({"provider": "DtsPNmBasPr", "params": params})
    return json.dumps({"items": items}).encode()


def outcome(status, body):
    if status == 200 or not isinstance(status, int):
        return str(status)
    try:
        return f"{status} {json.loads(body)['error']['kind']}"
    except ValueError:
        return str(status)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--server", help="the qnmrprce-server to measure (default: BUILD/bin's)")
    parser.add_argument("--batches", type=int, default=96)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--only", help="run one scenario: idle, batches, bombs, logins, all")
    args = parser.parse_args()
    bin_dir = os.path.join(args.build, "bin")
    exe = args.server or os.path.join(bin_dir, "qnmrprce-server")
    database = os.path.join(tempfile.mkdtemp(), "mix.sqlite")
    env = dict(os.environ, QX_DEMO_USER="demo", QX_DEMO_PASSWORD="demo")
    subprocess.run([os.path.join(bin_dir, "qnmrprce-demo-db"), "--out", database, "--contracts", "2000"],
                   check=True, env=env, stdout=subprocess.DEVNULL)
    contracts = sqlite3.connect(database).execute("SELECT cod_empr, cod_empl, nro_cont FROM nm_contr ORDER BY 1, 2, 3").fetchall()
    body = batch_body((contracts * 2)[:2048])
    bomb_texts = bombs()
    normal_body = {"provider": "DtsPNmParco", "params": [param("codempr", "integer", 3, 1)]}

    def run(name, groups):
        server = Server(exe, database, env)
        try:
            session = server.login()
            outcomes = collections.Counter()
            lock = threading.Lock()
            done = threading.Event()
            latencies, failures = [], collections.Counter()

            def note(group, status, data):
                with lock:
                    outcomes[f"{group} {outcome(status, data)}"] += 1

            # One request every 50 ms (the next at once when one takes longer), so that the
            # percentiles count time spent waiting, not only requests made.
            def normal():
                while not done.is_set():
                    started = time.perf_counter()
                    status, data = server.post("/v1/records", normal_body, session)
                    latencies.append(time.perf_counter() - started)
                    if status != 200:
                        failures[outcome(status, data)] += 1
                    time.sleep(max(0.0, 0.05 - (time.perf_counter() - started)))

            def batcher(_):
                for _ in range(args.rounds):
                    note("batch", *server.post("/v1/batch", body, session))

            def bomber(i):
                for r in range(3):
                    sql = bomb_texts[(i + r) % len(bomb_texts)]
                    note("bomb", *server.post("/v1/records", {"provider": "DtsPTemporal", "commandText": sql}, session))

            def login(i):
                right = i % 2 == 0
                note("login", *server.post("/v1/login", {"user": "demo" if right else f"intruso{i}",
                                                         "password": "demo" if right else f"mala{i}"},
                                           source=f"127.0.0.{1 + i % 16}"))

            work = {"batches": (batcher, args.batches), "bombs": (bomber, 8), "logins": (login, 64)}
            threads = [threading.Thread(target=work[g][0], args=(i,)) for g in groups for i in range(work[g][1])]
            watcher = threading.Thread(target=normal)
            watcher.start()
            started = time.time()
            if not threads:
                time.sleep(3)
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            elapsed = time.time() - started
            done.set()
            watcher.join()
            latencies.sort()
            pick = lambda q: latencies[min(len(latencies) - 1, int(q * len(latencies)))] * 1000
            print(f"{name}: {elapsed:.1f} s; server peak RSS {peak_mib(server.process.pid):.0f} MiB; normal client "
                  f"{len(latencies)} requests, p50 {pick(0.5):.1f} ms, p99 {pick(0.99):.1f} ms, max {latencies[-1] * 1000:.0f} ms, "
                  f"failed {dict(failures)}; others {dict(sorted(outcomes.items()))}", flush=True)
        finally:
            server.stop()

    scenarios = {"idle": [], "batches": ["batches"], "bombs": ["bombs"], "logins": ["logins"], "all": ["batches", "bombs", "logins"]}
    print(f"batch body {len(body) / 1e6:.2f} MB; server {exe}", flush=True)
    for name, groups in scenarios.items():
        if args.only in (None, name):
            run(name, groups)


if __name__ == "__main__":
    main()
