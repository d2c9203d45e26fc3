#!/usr/bin/env python3
"""The server at scale, on loopback, standard library only (wrk for the login load).

  scale.py --binary build/release/server/agekeeper-server [--store sqlite|URL] [--users 1000000]
           [--flood 2000] [--slow 2000] [--parts rank,flood,slow,processes]
           [--pin 1-4:5-9:10-14] [--cores-per-process 1] [--process-counts 1,2,4] [--connections 64]

rank   fills the store with --users players (bulk SQL), each also with a checked daily run of
       today, starts the server, times the rank of the lowest-ranked player (all-time, checked and
       today's board, and DailyRank.php) and the server's start, then runs wrk's login check with
       and without 50 clients asking for the boards and a rank at once.
flood  --flood keep-alive connections from many loopback addresses (64 each, spread over /24s,
       under every bound), each sending a login check every 4 s, against a server whose global
       bound is --flood; a probe from another address then signs in 300 times.
slow   --slow replay uploads that send their head and then a byte now and then: the server's
       resident memory before, during and a minute after.
processes  1 server process on SQLite, then 1, 2 and 4 on --store's PostgreSQL sharing one port
       (--reuse-port): logins a second and the server's (and PostgreSQL's) CPU per login, then
       durable score uploads a second from --upload-players players (20,000: with few players
       every upload batch waits for another's lock on the same player's row), with what
       PostgreSQL's backends wait on. --pin gives each part processors of its own.

Prints one summary line per figure. Everything it makes lives in a temp folder removed on exit.
"""
import argparse
import http.client
import os
import re
import selectors
import shutil
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def percentile(values, p):
    values = sorted(values)
    if not values:
        return float("nan")
    return values[min(len(values) - 1, int(len(values) * p / 100))]


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS"):
                return int(line.split()[1])
    return 0


class Server:
    def __init__(self, binary, work, name, store, args):
        self.out = open(os.path.join(work, name + ".out"), "w+")
        self.err = open(os.path.join(work, name + ".err"), "w+")
        cmd = (binary if isinstance(binary, list) else [binary]) + ["--store", store, "--tables",
                                                                    os.path.join(ROOT, "assets", "Data")]
        if "--listen" not in args:
            cmd += ["--listen", "127.0.0.1:0"]
        self.started = time.monotonic()
        self.proc = subprocess.Popen(cmd + args, stdout=self.out, stderr=self.err)
        self.port = None
        for _ in range(1200):
            self.out.seek(0)
            m = re.search(r"listening on .*:(\d+)$", self.out.read(), re.M)
            if m:
                self.port = int(m.group(1))
                break
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        self.start_seconds = time.monotonic() - self.started
        if not self.port:
            self.err.seek(0)
            raise SystemExit("scale: the server did not start: " + self.err.read())

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def post(conn, path, body, headers=None):
    h = {"Content-Type": "application/x-www-form-urlencoded"}
    h.update(headers or {})
    conn.request("POST", path, body, h)
    r = conn.getresponse()
    return r.status, r.read()


def fill_sqlite(path, users):
    db = sqlite3.connect(path)
    now = int(time.time() * 1000)
    rows = ((f"u{i}", (i * 7919) % 5_000_000 + 1, 10, now - i, now, (i % 3 == 0)) for i in range(users))
    db.execute("BEGIN")
    db.executemany(
        "INSERT INTO users (user_id, best_score, best_wave, best_at, created_at, verified_best, verified_wave,"
        " verified_at) SELECT ?1, ?2, ?3, ?4, ?5, CASE WHEN ?6 THEN ?2 END, CASE WHEN ?6 THEN ?3 END,"
        " CASE WHEN ?6 THEN ?4 END",
        rows,
    )
    # The lowest of all on both boards.
    db.execute(
        "INSERT INTO users (user_id, best_score, best_wave, best_at, created_at, verified_best, verified_wave,"
        " verified_at) VALUES ('lowest', 0, 1, ?1, ?1, 0, 1, ?1)",
        (now,),
    )
    # Everyone played today's daily run once and it was checked: a day board as full as the others.
    db.execute("INSERT INTO runs (user_code, score, wave, created_at, run_id) SELECT code, best_score, best_wave,"
               " best_at, 'daily-' || code FROM users")
    db.execute("INSERT INTO daily_best (day, user_code, score, wave, reached_at, run)"
               " SELECT ?1, user_code, score, wave, created_at, id FROM runs", (now // 86_400_000,))
    db.commit()
    db.close()


def fill_postgres(url, users):
    sql = f"""
INSERT INTO users (user_id, best_score, best_wave, best_at, created_at, verified_best, verified_wave, verified_at)
SELECT 'u' || g, (g::bigint * 7919) % 5000000 + 1, 10, 1700000000000 - g, 1700000000000,
       CASE WHEN g % 3 = 0 THEN (g::bigint * 7919) % 5000000 + 1 END, CASE WHEN g % 3 = 0 THEN 10 END,
       CASE WHEN g % 3 = 0 THEN 1700000000000 - g END
FROM generate_series(0, {users - 1}) AS g;
INSERT INTO users (user_id, best_score, best_wave, best_at, created_at, verified_best, verified_wave, verified_at)
VALUES ('lowest', 0, 1, 1700000000000, 1700000000000, 0, 1, 1700000000000);
INSERT INTO runs (user_code, score, wave, created_at, run_id)
SELECT code, best_score, best_wave, best_at, 'daily-' || code FROM users;
INSERT INTO daily_best (day, user_code, score, wave, reached_at, run)
SELECT (extract(epoch FROM now()) * 1000)::bigint / 86400000, user_code, score, wave, created_at, id FROM runs;
ANALYZE users;
ANALYZE runs;
ANALYZE daily_best;
"""
    subprocess.run(["psql", "-q", "-v", "ON_ERROR_STOP=1", url], input=sql, text=True, check=True,
                   stdout=subprocess.DEVNULL)


def wrk_login(port, seconds, connections=64, threads=4):
    out = subprocess.run(
        ["wrk", f"-t{threads}", f"-c{connections}", f"-d{seconds}s", "--latency", "-s",
         os.path.join(HERE, "login.lua"), f"http://127.0.0.1:{port}/LoginCheck.php"],
        capture_output=True, text=True, check=True).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p99 = re.search(r"^\s+99%\s+(\S+)", out, re.M).group(1)
    return rps, p99


def board_clients(port, count, seconds):
    """count processes asking for the board with a rank, as fast as each can."""
    script = f"""
import http.client, time, random
c = http.client.HTTPConnection("127.0.0.1", {port})
n = 0
end = time.monotonic() + {seconds}
while time.monotonic() < end:
    user = "lowest" if n % 2 else "u" + str(random.randrange(1000))
    c.request("GET", "/leaderboard.json?user=" + user + ["&verified=1", "&day=today", ""][n % 3])
    c.getresponse().read()
    n += 1
print(n)
"""
    return [subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True) for _ in range(count)]


def part_rank(args, work, summary):
    store_name = args.store
    if args.store == "sqlite":
        path = os.path.join(work, "rank.sqlite3")
        store = "sqlite:" + path
    else:
        store = args.store
    subprocess.run([args.binary, "--store", store, "migrate"], check=True, stdout=subprocess.DEVNULL)
    t = time.monotonic()
    if args.store == "sqlite":
        fill_sqlite(path, args.users)
    else:
        fill_postgres(store, args.users)
    summary(f"rank [{store_name}]: {args.users + 1} players stored in {time.monotonic() - t:.1f} s")
    server = Server(args.binary, work, "rank", store,
                    ["--rate-per-address", "0", "--rate-per-user", "0", "--board-rate-per-prefix", "0",
                     "--max-connections-per-address", "0", "--max-connections-per-v4-prefix", "0"])
    try:
        summary(f"rank [{store_name}]: server listening {server.start_seconds:.2f} s after start "
                f"(ranks read at start), RSS {rss_kb(server.proc.pid) / 1024:.0f} MB")
        conn = http.client.HTTPConnection("127.0.0.1", server.port)
        # The first ask of a day reads its board whole; every later one is like the others'.
        t = time.perf_counter()
        conn.request("GET", "/leaderboard.json?day=today")
        conn.getresponse().read()
        summary(f"rank [{store_name}]: today's board read whole at its first ask in "
                f"{(time.perf_counter() - t) * 1000:.0f} ms")
        for board, query in (("all", "verified=0"), ("checked", "verified=1"), ("today's", "day=today")):
            times = []
            rank = None
            for _ in range(300):
                t = time.perf_counter()
                conn.request("GET", f"/leaderboard.json?user=lowest&{query}")
                r = conn.getresponse()
                body = r.read()
                times.append((time.perf_counter() - t) * 1000)
                assert r.status == 200, body
                rank = re.search(rb'"mine":\{"rank":(\d+)', body).group(1).decode()
            summary(f"rank [{store_name}] of the lowest on the {board} board (rank {rank}): "
                    f"p50 {percentile(times, 50):.2f} ms, p99 {percentile(times, 99):.2f} ms")
        times = []
        for _ in range(300):
            t = time.perf_counter()
            status, body = post(conn, "/DailyRank.php", "GameCode=1&UserId=lowest")
            times.append((time.perf_counter() - t) * 1000)
            assert status == 200, body
        summary(f"rank [{store_name}] of the lowest by DailyRank.php ({body.decode()}): "
                f"p50 {percentile(times, 50):.2f} ms, p99 {percentile(times, 99):.2f} ms")
        conn.request("POST", "/LoginCheck.php", "GameCode=1&UserId=UTest",
                     {"Content-Type": "application/x-www-form-urlencoded"})
        conn.getresponse().read()
        rps, p99 = wrk_login(server.port, args.seconds)
        summary(f"rank [{store_name}]: login check alone {rps:.0f} req/s, p99 {p99}")
        clients = board_clients(server.port, 50, args.seconds + 2)
        time.sleep(1)
        rps, p99 = wrk_login(server.port, args.seconds)
        pages = sum(int(c.communicate()[0] or 0) for c in clients)
        summary(f"rank [{store_name}]: login check beside 50 board clients {rps:.0f} req/s, p99 {p99} "
                f"({pages / (args.seconds + 2):.0f} boards/s)")
    finally:
        server.stop()


def part_flood(args, work, summary):
    per_address = 64
    addresses = (args.flood + per_address - 1) // per_address
    server = Server(args.binary, work, "flood", "sqlite:" + os.path.join(work, "flood.sqlite3"),
                    ["--rate-per-address", "0", "--rate-per-user", "0", "--max-connections", str(args.flood),
                     "--keep-alive-timeout", "60"])
    sel = selectors.DefaultSelector()
    body = b"GameCode=1&UserId=crowd"
    request = (b"POST /LoginCheck.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
               b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    held = []
    try:
        c = http.client.HTTPConnection("127.0.0.1", server.port)
        post(c, "/LoginCheck.php", "GameCode=1&UserId=crowd")
        post(c, "/LoginCheck.php", "GameCode=1&UserId=probe")
        c.close()
        # 64 from each address, each address in a /24 of its own: under every bound.
        for a in range(addresses):
            src = f"127.{10 + a // 250}.{a % 250}.{1 + a % 7}"
            for _ in range(per_address):
                if len(held) >= args.flood:
                    break
                s = socket.socket()
                s.bind((src, 0))
                try:
                    s.connect(("127.0.0.1", server.port))
                except OSError:
                    s.close()
                    continue
                s.setblocking(False)
                s.send(request)
                held.append(s)
                sel.register(s, selectors.EVENT_READ)
        summary(f"flood: {len(held)} keep-alive connections from {addresses} addresses, server bound {args.flood}")
        next_round = time.monotonic() + 4
        probe_times, answered = [], 0
        probe_deadline = time.monotonic() + 30
        probe = None
        tries = 0
        while tries < 300 and time.monotonic() < probe_deadline:
            # The crowd: read what came back, send again every 4 s.
            for key, _ in sel.select(timeout=0):
                try:
                    if not key.fileobj.recv(65536):
                        sel.unregister(key.fileobj)
                except OSError:
                    sel.unregister(key.fileobj)
            if time.monotonic() >= next_round:
                for s in list(sel.get_map().values()):
                    try:
                        s.fileobj.send(request)
                    except OSError:
                        pass
                next_round += 4
            # The probe: one login at a time from an address of its own, reconnecting if cut.
            tries += 1
            t = time.perf_counter()
            try:
                if probe is None:
                    probe = http.client.HTTPConnection("127.0.0.1", server.port, timeout=5,
                                                       source_address=("127.200.0.1", 0))
                status, answer = post(probe, "/LoginCheck.php", "GameCode=1&UserId=probe")
                if status == 200 and answer == b"0":
                    answered += 1
                    probe_times.append((time.perf_counter() - t) * 1000)
            except (OSError, http.client.HTTPException):
                probe = None
            time.sleep(0.01)
        summary(f"flood: probe answered {answered} of {tries} logins, p50 {percentile(probe_times, 50):.2f} ms, "
                f"p99 {percentile(probe_times, 99):.2f} ms; crowd still open {len(sel.get_map())}")
    finally:
        for s in held:
            s.close()
        server.stop()


def part_slow(args, work, summary):
    server = Server(args.binary, work, "slow", "sqlite:" + os.path.join(work, "slow.sqlite3"),
                    ["--rate-per-address", "0", "--rate-per-user", "0", "--max-connections-per-address", "0", "--max-connections-per-v4-prefix", "0",
                     "--body-timeout", "60", "--head-timeout", "60"])
    pid = server.proc.pid
    held = []
    try:
        time.sleep(1)
        idle = rss_kb(pid)
        length = 1_500_000
        head = (b"POST /ReplayUpload.php HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                b"Content-Length: " + str(length).encode() + b"\r\n\r\n")
        chunk = b"GameCode=1&UserId=slow&RunId=abcdefghijklmnop&Replay=" + b"A" * 60_000
        refused = 0
        for _ in range(args.slow):
            s = socket.create_connection(("127.0.0.1", server.port))
            s.setblocking(False)
            try:
                s.send(head + chunk)
            except OSError:
                pass
            held.append(s)
        peak = idle
        end = time.monotonic() + 20
        while time.monotonic() < end:
            for s in held:
                try:
                    s.send(b"A" * 4096)
                except OSError:
                    pass
            peak = max(peak, rss_kb(pid))
            time.sleep(0.5)
        for s in held:
            try:
                data = s.recv(4096)
                if data.startswith(b"HTTP/1.1 503"):
                    refused += 1
            except OSError:
                pass
        summary(f"slow: {args.slow} slow replay uploads of {length} bytes: RSS idle {idle / 1024:.1f} MB, "
                f"peak {peak / 1024:.1f} MB, {refused} told 503 to come back")
        for s in held:
            s.close()
        held = []
        time.sleep(60)
        summary(f"slow: RSS a minute after they closed {rss_kb(pid) / 1024:.1f} MB "
                f"({100 * (rss_kb(pid) - idle) / idle:+.0f} % of idle)")
    finally:
        for s in held:
            s.close()
        server.stop()


def ticks_of(pids):
    """Processor time (user and system clock ticks) of each live process."""
    out = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            out[pid] = int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return out


def ticks(pids):
    return sum(ticks_of(pids).values())


def ticks_since(before, pids):
    """Ticks spent since `before` by the processes alive now (new ones counted whole)."""
    return sum(t - before.get(pid, 0) for pid, t in ticks_of(pids).items())


def postgres_pids(url):
    """The cluster's postmaster and its children, found by the port in the URL."""
    port = re.search(r":(\d+)/", url)
    if not port:
        return []
    out = subprocess.run(["pgrep", "-f", f"postgres.*-p {port.group(1)}"], capture_output=True, text=True).stdout
    roots = [int(p) for p in out.split()]
    pids = list(roots)
    for r in roots:
        kids = subprocess.run(["pgrep", "-P", str(r)], capture_output=True, text=True).stdout
        pids += [int(p) for p in kids.split()]
    return pids


def cpu_list(text):
    """"1-4,9" -> [1, 2, 3, 4, 9]."""
    out = []
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        out += list(range(int(lo), int(hi or lo) + 1))
    return out


def wrk_run(port, seconds, lua, path, connections=64, threads=4, cpus=None):
    """Requests, requests a second, p99, and the processors wrk kept busy (its CPU seconds a second)."""
    pin = ["taskset", "-c", ",".join(map(str, cpus))] if cpus else []
    proc = subprocess.Popen(
        pin + ["wrk", f"-t{threads}", f"-c{connections}", f"-d{seconds}s", "--latency", "-s",
               os.path.join(HERE, lua), f"http://127.0.0.1:{port}{path}"], stdout=subprocess.PIPE, text=True)
    busy = 0
    started = time.monotonic()
    while proc.poll() is None:
        busy = max(busy, ticks([proc.pid]))
        time.sleep(0.2)
    out = proc.stdout.read()
    if proc.returncode != 0:
        raise SystemExit("scale: wrk failed")
    requests = int(re.search(r"(\d+) requests in", out).group(1))
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p99 = re.search(r"^\s+99%\s+(\S+)", out, re.M).group(1)
    # Sampled just before it ended: a slight undercount.
    cores = busy / os.sysconf("SC_CLK_TCK") / (time.monotonic() - started)
    return requests, rps, p99, cores


class WaitSampler:
    """What PostgreSQL's busy backends of the database wait on, sampled while it runs."""

    def __init__(self, url):
        import threading
        self.url, self.counts, self.samples, self.done = url, {}, 0, False
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        sql = ("SELECT COALESCE(wait_event_type || ':' || wait_event, 'CPU') FROM pg_stat_activity"
               " WHERE datname = current_database() AND state = 'active' AND pid <> pg_backend_pid()")
        while not self.done:
            out = subprocess.run(["psql", "-At", self.url, "-c", sql], capture_output=True, text=True).stdout
            self.samples += 1
            for w in out.split():
                self.counts[w] = self.counts.get(w, 0) + 1
            time.sleep(0.1)

    def stop(self):
        self.done = True
        self.thread.join()
        top = sorted(self.counts.items(), key=lambda kv: -kv[1])[:4]
        return ", ".join(f"{w} {n / max(self.samples, 1):.1f}" for w, n in top) or "none"


def part_processes(args, work, summary):
    """1, 2 and 4 server processes sharing one port (--reuse-port) on one store.

    With --pin SERVERS:POSTGRES:WRK (processor lists), process i runs on its own
    --cores-per-process processors taken in turn from SERVERS, PostgreSQL's processes (the
    postmaster's, inherited by every backend it starts) on POSTGRES, and wrk on WRK with a
    thread per processor: nothing shares a processor with anything else of the bench.
    """
    hz = os.sysconf("SC_CLK_TCK")
    pin = [cpu_list(p) for p in args.pin.split(":")] if args.pin else None
    if pin and len(pin) != 3:
        raise SystemExit("scale: --pin SERVERS:POSTGRES:WRK")
    per = args.cores_per_process
    wrk_cpus = pin[2] if pin else None
    wrk_threads = len(wrk_cpus) if pin else 4
    connections = args.connections
    stores = [("sqlite", "sqlite:" + os.path.join(work, "procs.sqlite3"), [1])]
    if args.store != "sqlite":
        stores.append(("postgresql", args.store, [int(n) for n in args.process_counts.split(",")]))
        if pin:
            for pid in postgres_pids(args.store):
                subprocess.run(["taskset", "-a", "-cp", ",".join(map(str, pin[1])), str(pid)], check=True,
                               stdout=subprocess.DEVNULL)
    for name, store, counts in stores:
        subprocess.run([args.binary, "--store", store, "migrate"], check=True, stdout=subprocess.DEVNULL)
        base = {}
        for n in counts:
            if pin and n * per > len(pin[0]):
                raise SystemExit(f"scale: {n} processes of {per} processors need more than {pin[0]}")
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                port = probe.getsockname()[1]
            flags = ["--listen", f"127.0.0.1:{port}", "--reuse-port", "--rate-per-address", "0",
                     "--rate-per-user", "0", "--max-connections-per-address", "0",
                     "--max-connections-per-v4-prefix", "0"]
            servers = []
            for i in range(n):
                binary = [args.binary]
                if pin:
                    binary = ["taskset", "-c", ",".join(map(str, pin[0][i * per:(i + 1) * per])), args.binary]
                servers.append(Server(binary, work, f"proc{i}", store, flags))
            try:
                c = http.client.HTTPConnection("127.0.0.1", port)
                post(c, "/LoginCheck.php", "GameCode=1&UserId=UTest")
                c.close()
                pids = [s.proc.pid for s in servers]
                pg = postgres_pids(store) if name == "postgresql" else []
                before, before_pg = ticks(pids), ticks_of(pg)
                count, rps, p99, wrk_cores = wrk_run(port, args.seconds, "login.lua", "/LoginCheck.php",
                                                     connections, wrk_threads, wrk_cpus)
                server_us = (ticks(pids) - before) / hz * 1e6 / count
                server_cores = (ticks(pids) - before) / hz / args.seconds
                pg_ticks = ticks_since(before_pg, postgres_pids(store) if pg else [])
                pg_us = pg_ticks / hz * 1e6 / count
                # The upload players sign in first and write with their keys (score.lua).
                # Only the first login of an id brings its key: the store's players sign in once.
                keys = os.path.join(work, f"keys-{name}.lua")
                if not os.path.exists(keys):
                    subprocess.run([sys.executable, os.path.join(HERE, "sign_in.py"), str(port),
                                    str(args.upload_players), keys], check=True)
                os.environ["AK_BENCH_KEYS"] = keys
                before, before_pg = ticks(pids), ticks_of(postgres_pids(store) if pg else [])
                waits = WaitSampler(store) if pg else None
                _, ups, up99, up_wrk = wrk_run(port, args.seconds, "score.lua", "/ScoreUpdate.php", connections,
                                               wrk_threads, wrk_cpus)
                waited = waits.stop() if waits else ""
                up_server = (ticks(pids) - before) / hz / args.seconds
                up_pg = ticks_since(before_pg, postgres_pids(store) if pg else []) / hz / args.seconds
                base.setdefault("login", rps)
                base.setdefault("upload", ups)
                summary(f"processes [{name}] x{n}{' pinned' if pin else ''}: login {rps:.0f} req/s p99 {p99} "
                        f"({rps / base['login']:.2f}x one), server CPU {server_us:.1f} us/login"
                        + (f" + {pg_us:.1f} us in PostgreSQL" if pg else "")
                        + f" [busy processors: server {server_cores:.1f}"
                        + (f", PostgreSQL {pg_ticks / hz / args.seconds:.1f}" if pg else "")
                        + f", wrk {wrk_cores:.1f}]"
                        + f"; durable uploads {ups:.0f}/s p99 {up99} ({ups / base['upload']:.2f}x one)"
                        + f" [busy: server {up_server:.1f}" + (f", PostgreSQL {up_pg:.1f}" if pg else "")
                        + f", wrk {up_wrk:.1f}]"
                        + (f" [PostgreSQL backends waiting, on average: {waited}]" if pg else ""))
            finally:
                for s in servers:
                    s.stop()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--binary", default=os.path.join(ROOT, "build", "release", "server", "agekeeper-server"))
    p.add_argument("--store", default="sqlite")
    p.add_argument("--users", type=int, default=1_000_000)
    p.add_argument("--flood", type=int, default=2000)
    p.add_argument("--slow", type=int, default=2000)
    p.add_argument("--seconds", type=int, default=10)
    p.add_argument("--parts", default="rank,flood,slow")
    p.add_argument("--pin", default="", help="processes part: SERVERS:POSTGRES:WRK processor lists")
    p.add_argument("--cores-per-process", type=int, default=1)
    p.add_argument("--process-counts", default="1,2,4")
    p.add_argument("--connections", type=int, default=64)
    p.add_argument("--upload-players", type=int, default=20000,
                   help="players the uploads of the processes part come from, at random")
    args = p.parse_args()
    work = tempfile.mkdtemp(prefix="agekeeper-scale.")
    lines = []
    # A database of its own on the given server, dropped at the end: every run starts empty.
    fresh_db = None
    if args.store != "sqlite":
        fresh_db = f"agekeeper_scale_{os.getpid()}"
        subprocess.run(["psql", "-q", "-v", "ON_ERROR_STOP=1", args.store, "-c", f"CREATE DATABASE {fresh_db}"],
                       check=True, stdout=subprocess.DEVNULL)
        admin_url = args.store
        args.store = re.sub(r"/[^/?]*(\?|$)", "/" + fresh_db + r"\1", args.store.split("://", 1)[1], count=1)
        args.store = admin_url.split("://", 1)[0] + "://" + args.store

    def summary(line):
        print(line, flush=True)
        lines.append(line)

    try:
        for part in args.parts.split(","):
            {"rank": part_rank, "flood": part_flood, "slow": part_slow, "processes": part_processes}[part](args, work, summary)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        if fresh_db:
            subprocess.run(["psql", "-q", admin_url, "-c", f"DROP DATABASE IF EXISTS {fresh_db} WITH (FORCE)"],
                           stdout=subprocess.DEVNULL)
    print("---")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
