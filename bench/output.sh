#!/usr/bin/env bash
# Output throughput on one 1,000,000-packet telemetry log, all in one run:
# decode only, NDJSON to /dev/null and the hex dump to /dev/null (medians of
# RUNS runs, one thread: -j 1), their ratios, and the peak RSS of each mode.
# Targets: NDJSON >= 1,000,000 packets/s and within 3x of decode only, peak
# RSS under 16 MB; the hex dump at no less than a third of NDJSON's throughput.
# Usage: bench/output.sh [COUNT] [RUNS]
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
t_json=$(median_time "$dir/kelvo" -j 1 "$log")
t_hex=$(median_time "$dir/kelvo" --hexdump -j 1 "$log")
rss_json=$(peak_rss "$dir/kelvo" -j 1 "$log")
rss_hex=$(peak_rss "$dir/kelvo" --hexdump -j 1 "$log")

rate() { echo "$count / $1" | bc -l | xargs printf '%.0f'; }
r_decode=$(rate "$t_decode"); r_json=$(rate "$t_json"); r_hex=$(rate "$t_hex")
printf '%-12s %10s s  %12s packets/s\n' decode "$t_decode" "$r_decode" ndjson "$t_json" "$r_json" \
  hexdump "$t_hex" "$r_hex"
printf 'ndjson time / decode time:   %.2f (target <= 3)\n' "$(echo "$t_json / $t_decode" | bc -l)"
printf 'hexdump rate / ndjson rate:  %.2f (target >= 0.33)\n' "$(echo "$r_hex / $r_json" | bc -l)"
echo "peak RSS: ndjson ${rss_json} KB (target < 16384), hexdump ${rss_hex} KB"
