#!/usr/bin/env python3
"""Hostile and idle clients for the server benchmark, standard library only.

  connections.py PORT idle N      hold N connections that send nothing; reopen any the server closes
  connections.py PORT slow N      N clients that send one header line every 2 s and never finish
  connections.py PORT chunked B   one POST with a chunked body of B bytes, sent until the server stops it

idle and slow print "ready N" once every connection is open, then run until SIGTERM and
print how many the server closed. chunked prints the bytes sent and the status received.
"""
import selectors
import signal
import socket
import sys
import time


def connect(port):
    s = socket.create_connection(("127.0.0.1", port))
    s.setblocking(False)
    return s


def hold(port, count, slow):
    sel = selectors.DefaultSelector()
    opened = 0
    closed = 0
    start_line = b"POST /LoginCheck.php HTTP/1.1\r\nHost: bench\r\n"

    def open_one():
        nonlocal opened
        s = connect(port)
        if slow:
            s.send(start_line)
        sel.register(s, selectors.EVENT_READ)
        opened += 1

    for _ in range(count):
        open_one()
    print(f"ready {count}", flush=True)
    stop = False

    def on_term(*_):
        nonlocal stop
        stop = True

    signal.signal(signal.SIGTERM, on_term)
    next_line = time.monotonic() + 2
    while not stop:
        for key, _ in sel.select(timeout=0.2):
            s = key.fileobj
            try:
                data = s.recv(4096)
            except OSError:
                data = b""
            if not data:
                sel.unregister(s)
                s.close()
                closed += 1
                open_one()
        if slow and time.monotonic() >= next_line:
            next_line += 2
            for key in list(sel.get_map().values()):
                try:
                    key.fileobj.send(b"X-Slow: 1\r\n")
                except OSError:
                    pass
    print(f"closed by the server {closed}, opened {opened}", flush=True)


def chunked(port, total):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"POST /LoginCheck.php HTTP/1.1\r\nHost: bench\r\n"
              b"Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n")
    piece = b"10000\r\n" + b"a" * 0x10000 + b"\r\n"
    sent = 0
    s.settimeout(10)
    try:
        while sent < total:
            s.sendall(piece)
            sent += 0x10000
    except OSError:
        pass
    answer = b""
    try:
        answer = s.recv(4096)
    except OSError:
        pass
    status = answer.split(b"\r\n", 1)[0].decode(errors="replace") or "(connection reset)"
    print(f"sent {sent} bytes of {total}; answer: {status}", flush=True)


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in ("idle", "slow", "chunked"):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    port, mode, n = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    if mode == "chunked":
        chunked(port, n)
    else:
        hold(port, n, mode == "slow")


if __name__ == "__main__":
    main()
