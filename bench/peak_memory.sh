#!/usr/bin/env bash
# Peak resident memory of full headless courses with the shipped tables: a local game server
# on SQLite, then per seed the built-in player through one run of each character (--runs 3),
# measured by time -v. Prints one line per seed and the largest figure.
#
#   bench/peak_memory.sh [BUILD_DIR=build/release] [SEEDS=5]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/release}
seeds=${2:-5}
game=$build/program/agekeeper
server=$build/server/agekeeper-server
for p in "$game" "$server" /usr/bin/time; do
  [ -x "$p" ] || { echo "peak_memory: $p is missing (build with cmake --preset release, run scripts/setup)" >&2; exit 2; }
done

work=$(mktemp -d)
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
port=$((20000 + RANDOM % 20000))
"$server" --listen "127.0.0.1:$port" --store "sqlite:$work/server.sqlite3" --tables "$root/assets/Data" \
  > "$work/server.log" 2>&1 &
server_pid=$!
trap 'kill $server_pid 2>/dev/null; wait $server_pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do grep -q listening "$work/server.log" && break; sleep 0.1; done

peak=0
for seed in $(seq "$seeds"); do
  /usr/bin/time -f "%M" -o "$work/rss" "$game" --headless --autoplay --runs 3 --seed "$seed" \
    --server "http://127.0.0.1:$port/" --seconds 7200 --log-file "$work/run.log" 2> "$work/game.err"
  kb=$(tail -n1 "$work/rss")
  phases=$(grep -c "Crazy Spawn Start" "$work/run.log" || true)
  echo "seed $seed: peak $kb kB, $(tail -n1 "$work/run.log" | cut -f2) game seconds, last phase in $phases of 3 runs"
  [ "$kb" -gt "$peak" ] && peak=$kb
done
echo "largest peak: $peak kB"
