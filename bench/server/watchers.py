#!/usr/bin/env python3
"""Watchers of the best checked run, for bench/server/run.

  watchers.py seed STORE.sqlite3   keeps a verified run (a replay of 40 KiB) in a migrated
                                   SQLite store and prints its RunId
  watchers.py watch PORT N SECONDS N connections, all at once and again as soon as every one
                                   is answered: replay/best.json, then the replay it names.
                                   Prints "ready" once connected, then what they fetched.

The store is written directly: a replay verified by the checker takes a real run, and the
bench measures serving it, not checking it.
"""
import asyncio
import json
import os
import secrets
import sqlite3
import sys
import time

REPLAY_BYTES = 40 * 1024  # about a six-minute run


def seed(path):
    now = int(time.time() * 1000)
    run_id = secrets.token_urlsafe(48)[:64]
    db = sqlite3.connect(path, timeout=30)
    with db:
        cur = db.execute(
            "INSERT INTO users (user_id, created_at, best_score, best_wave, best_at, verified_best, verified_wave,"
            " verified_at) VALUES ('watched', ?, 90000, 40, ?, 90000, 40, ?)", (now, now, now))
        user = cur.lastrowid
        cur = db.execute("INSERT INTO runs (user_code, score, wave, created_at, run_id) VALUES (?, 90000, 40, ?, ?)",
                         (user, now, run_id))
        run = cur.lastrowid
        db.execute("INSERT INTO replays (run, bytes, state, uploaded_at, checked_at, checked_wave, user_code, size)"
                   " VALUES (?, ?, 'verified', ?, ?, 40, ?, ?)",
                   (run, os.urandom(REPLAY_BYTES), now, now, user, REPLAY_BYTES))
    print(run_id)


async def get(reader, writer, path):
    writer.write(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % path).encode())
    head = await reader.readuntil(b"\r\n\r\n")
    status = int(head.split(b" ", 2)[1])
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    body = await reader.readexactly(length)
    return status, body


async def watcher(port, start, stop, results):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    results["connected"] += 1
    while True:
        await start.wait()
        if time.time() >= stop:
            break
        t = time.perf_counter()
        try:
            status, body = await get(reader, writer, "/replay/best.json")
            if status == 200:
                status, body = await get(reader, writer, "/" + json.loads(body)["replay"])
        except (asyncio.IncompleteReadError, ConnectionError):
            results["failed"] += 1
            reader, writer = await asyncio.open_connection("127.0.0.1", port)
            status, body = 0, b""
        if status == 200 and len(body) == REPLAY_BYTES:
            results["fetched"] += 1
            results["times"].append(time.perf_counter() - t)
        else:
            results["failed"] += 1
        results["done"] += 1
        await results["round_over"].wait()
    writer.close()


async def watch(port, n, seconds):
    start = asyncio.Event()
    results = {"connected": 0, "fetched": 0, "failed": 0, "done": 0, "times": [], "round_over": asyncio.Event()}
    stop = time.time() + 3600
    tasks = [asyncio.create_task(watcher(port, start, stop, results)) for _ in range(n)]
    while results["connected"] < n:
        await asyncio.sleep(0.05)
    print("ready", flush=True)
    began = time.time()
    stop = began + seconds
    rounds = 0
    while time.time() < stop:
        results["done"] = 0
        results["round_over"].clear()
        start.set()
        while results["done"] < n:
            await asyncio.sleep(0.001)
        start.clear()
        results["round_over"].set()
        rounds += 1
    start.set()
    for t in tasks:
        t.cancel()
    times = sorted(results["times"])
    p99 = times[min(len(times) - 1, int(len(times) * 0.99))] * 1000 if times else float("nan")
    print("%d watchers at once, %d rounds in %.0f s: %d replays fetched (%.0f/s), %d failed, p99 of a fetch %.1f ms"
          % (n, rounds, time.time() - began, results["fetched"], results["fetched"] / (time.time() - began),
             results["failed"], p99), flush=True)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "seed":
        seed(sys.argv[2])
    elif len(sys.argv) == 5 and sys.argv[1] == "watch":
        asyncio.run(watch(int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])))
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
