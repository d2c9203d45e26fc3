#!/usr/bin/env python3
"""Signs in bench1..benchN on the server at PORT, as the game does before its first upload, and
writes their account keys as a Lua table for score.lua: return { [1] = "key", ... }.

Usage: bench/server/sign_in.py PORT N OUT.lua
"""
import http.client
import sys


def main():
    port, count, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    lines = ["return {"]
    for n in range(1, count + 1):
        conn.request("POST", "/LoginCheck.php", "GameCode=1&UserId=bench%d" % n,
                     {"Content-Type": "application/x-www-form-urlencoded"})
        res = conn.getresponse()
        res.read()
        key = res.getheader("X-AgeKeeper-Key") or ""
        if res.status != 200 or len(key) != 64:
            sys.exit("sign_in: bench%d got no key (status %d)" % (n, res.status))
        lines.append('  [%d] = "%s",' % (n, key))
    lines.append("}")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
