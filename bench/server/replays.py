#!/usr/bin/env python3
"""Replay uploads on loopback: ReplayUpload.php throughput and latency for replays of a given
size, with the login check's latency measured beside the load.

Usage: bench/server/replays.py --binary build/release/server/agekeeper-server
           [--tables assets/Data] [--seconds 10] [--uploaders 8] [--bytes 65536] [--store sqlite|URL]

Each uploader signs a player in, stores a run with a RunId through ScoreUpdate.php and sends
its replay (random bytes: a compressed replay looks random), over one kept-alive connection,
for the given time, each in a process of its own (so the client's base64 does not hold up the
probe). Prints uploads per second, their p50 and p99, and the login check's p50
and p99 from one more connection meanwhile. Everything lives in a temp folder removed on exit.
"""
import argparse
import base64
import http.client
import multiprocessing
import os
import secrets
import shutil
import subprocess
import tempfile
import time
import urllib.parse


KEY_HEADER = "X-AgeKeeper-Key"


def post(conn, path, fields, key=""):
    return post_body(conn, path, urllib.parse.urlencode(fields), key)


def post_body(conn, path, body, key=""):
    headers = {"Content-Type": "application/x-www-form-urlencoded"}
    if key:
        headers[KEY_HEADER] = key
    conn.request("POST", path, body, headers)
    res = conn.getresponse()
    text = res.read().decode()
    post_body.last_key = res.getheader(KEY_HEADER) or ""
    return res.status, text


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))]


def upload_for(port, n, stop, size, results):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    user = "bench%d" % n
    post(conn, "/LoginCheck.php", {"GameCode": 1, "UserId": user})
    key = post_body.last_key  # each uploader's user is new: its first login brings the key
    times, failed, i = [], 0, 0
    while time.time() < stop:
        run_id = "bench-%d-%d-%s" % (n, i, secrets.token_hex(8))
        i += 1
        post(conn, "/ScoreUpdate.php",
             {"GameCode": 1, "UserId": user, "GameScore": 100, "GameWave": 99, "RunId": run_id}, key)
        replay = base64.b64encode(os.urandom(size)).decode()
        body = urllib.parse.urlencode({"GameCode": 1, "UserId": user, "RunId": run_id, "Replay": replay})
        t0 = time.perf_counter()  # from the request sent to the answer read
        status, text = post_body(conn, "/ReplayUpload.php", body, key)
        if status == 200 and text == "0":
            times.append(time.perf_counter() - t0)
        else:
            failed += 1
    results.put((times, failed))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--tables", default=os.path.join(os.path.dirname(__file__), "..", "..", "assets", "Data"))
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--uploaders", type=int, default=8)
    ap.add_argument("--bytes", type=int, default=65536)
    ap.add_argument("--store", default="sqlite")
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="agekeeper-replay-bench-")
    store = "sqlite:" + os.path.join(work, "bench.sqlite3") if args.store == "sqlite" else args.store
    server = subprocess.Popen(
        [args.binary, "--listen", "127.0.0.1:0", "--store", store, "--tables", args.tables,
         "--rate-per-address", "0", "--rate-per-user", "0"],
        stdout=subprocess.PIPE, stderr=open(os.path.join(work, "stderr.txt"), "w"), text=True)
    try:
        line = server.stdout.readline()
        port = int(line.rsplit(":", 1)[1])
        stop = time.time() + args.seconds
        results = multiprocessing.Queue()
        uploaders = [multiprocessing.Process(target=upload_for, args=(port, n, stop, args.bytes, results))
                     for n in range(args.uploaders)]
        for u in uploaders:
            u.start()
        login_times = []
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        post(conn, "/LoginCheck.php", {"GameCode": 1, "UserId": "probe"})
        while time.time() < stop:
            t0 = time.perf_counter()
            post(conn, "/LoginCheck.php", {"GameCode": 1, "UserId": "probe"})
            login_times.append(time.perf_counter() - t0)
            time.sleep(0.002)
        upload_times, failures = [], 0
        for _ in uploaders:
            times, failed = results.get()
            upload_times += times
            failures += failed
        for u in uploaders:
            u.join()
        ms = lambda s: "%.2f ms" % (s * 1000)
        print("replay uploads of %d bytes, %d uploaders, %.0f s: %.1f/s, p50 %s, p99 %s, %d failed"
              % (args.bytes, args.uploaders, args.seconds, len(upload_times) / args.seconds,
                 ms(percentile(upload_times, 0.5)), ms(percentile(upload_times, 0.99)), failures))
        print("login check beside them: %d answered, p50 %s, p99 %s"
              % (len(login_times), ms(percentile(login_times, 0.5)), ms(percentile(login_times, 0.99))))
    finally:
        server.terminate()
        server.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
