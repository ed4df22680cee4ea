#!/usr/bin/env bash
# `kelvo stats` against decode only on one 1,000,000-packet telemetry log, in
# one run: median wall time of RUNS runs each, the rates, their ratio, and
# the peak RSS of kelvo stats. Target: stats at no less than 80 % of the
# decode-only rate; memory bounded by senders and messages, not the log.
# Usage: bench/stats.sh [COUNT] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-1000000}
runs=${2:-5}
dir=build-bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF >/dev/null
cmake --build "$dir" -j2 --target kelvo mksample decode_bench >/dev/null
mkdir -p bench/out
log=bench/out/decode-$count.tlog
[ -f "$log" ] || "$dir/mksample" --count "$count" --out "$log"
echo "log: $log ($(stat -c %s "$log") bytes, $count packets)"

# Median wall time in seconds of a command, output to /dev/null.
median_time() {
  local times=()
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" > /dev/null
    t1=$(date +%s.%N)
    times+=("$(echo "$t1 - $t0" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}
peak_rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

t_decode=$(median_time "$dir/decode_bench" "$log" --runs 1)
t_stats=$(median_time "$dir/kelvo" stats "$log")
t_json=$(median_time "$dir/kelvo" stats --json "$log")
rss_stats=$(peak_rss "$dir/kelvo" stats "$log")

rate() { echo "$count / $1" | bc -l | xargs printf '%.0f'; }
r_decode=$(rate "$t_decode"); r_stats=$(rate "$t_stats"); r_json=$(rate "$t_json")
printf '%-14s %10s s  %12s packets/s\n' decode "$t_decode" "$r_decode" stats "$t_stats" "$r_stats" \
  "stats --json" "$t_json" "$r_json"
ratio=$(echo "$r_stats / $r_decode" | bc -l)
printf 'stats rate / decode rate:  %.2f (target >= 0.80)\n' "$ratio"
echo "peak RSS: stats ${rss_stats} KB"
awk -v r="$ratio" 'BEGIN { exit !(r >= 0.80) }' || { echo "FAIL: stats below 80 % of decode"; exit 1; }
echo "OK"
