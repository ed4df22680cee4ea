#!/usr/bin/env bash
# `kelvo stats` against decode only on one 1,000,000-packet telemetry log, in
# one run: median wall time of RUNS rounds each, the rates, their ratio, and
# the peak RSS of kelvo stats (one thread: -j 1). Target: stats at no less than 80 % of the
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

# Wall time in seconds of a command, output to /dev/null.
wall() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" > /dev/null
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
peak_rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

# The modes take turns within each round, so a change in the machine's load
# weighs on all of them alike; each round's own ratio is kept too.
d=(); s=(); j=(); ratios=()
for _ in $(seq "$runs"); do
  td=$(wall "$dir/decode_bench" "$log" --runs 1)
  ts=$(wall "$dir/kelvo" stats -j 1 "$log")
  tj=$(wall "$dir/kelvo" stats -j 1 --json "$log")
  d+=("$td"); s+=("$ts"); j+=("$tj"); ratios+=("$(echo "$td / $ts" | bc -l)")
done
t_decode=$(median "${d[@]}"); t_stats=$(median "${s[@]}"); t_json=$(median "${j[@]}")
rss_stats=$(peak_rss "$dir/kelvo" stats -j 1 "$log")

rate() { echo "$count / $1" | bc -l | xargs printf '%.0f'; }
r_decode=$(rate "$t_decode"); r_stats=$(rate "$t_stats"); r_json=$(rate "$t_json")
printf '%-14s %10s s  %12s packets/s\n' decode "$t_decode" "$r_decode" stats "$t_stats" "$r_stats" \
  "stats --json" "$t_json" "$r_json"
ratio=$(echo "$r_stats / $r_decode" | bc -l)
printf 'stats rate / decode rate:  %.2f of the medians, %.2f median of the rounds (target >= 0.80)\n' \
  "$ratio" "$(median "${ratios[@]}")"
echo "peak RSS: stats ${rss_stats} KB"
awk -v r="$ratio" 'BEGIN { exit !(r >= 0.80) }' || { echo "FAIL: stats below 80 % of decode"; exit 1; }
echo "OK"
