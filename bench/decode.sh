#!/usr/bin/env bash
# Decode-only throughput of a 1,000,000-packet telemetry log (median of 5
# runs) and peak memory. Floors: 3,000,000 packets/s, peak RSS under 8 MB.
# Usage: bench/decode.sh [COUNT]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-1000000}
dir=build-bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF >/dev/null
cmake --build "$dir" -j2 --target mksample decode_bench >/dev/null
mkdir -p bench/out
log=bench/out/decode-$count.tlog
[ -f "$log" ] || "$dir/mksample" --count "$count" --out "$log"
echo "log: $log ($(stat -c %s "$log") bytes)"
out=$("$dir/decode_bench" "$log" --runs 5)
echo "$out"
rate=$(echo "$out" | awk '/median/ {print $4}')
rss=$(echo "$out" | awk '/median/ {print $8}')
# Peak RSS of one plain run as the system counts it, when GNU time is there.
if [ -x /usr/bin/time ]; then
  rss=$(/usr/bin/time -f %M "$dir/decode_bench" "$log" --runs 1 2>&1 >/dev/null | tail -1)
  echo "peak RSS of one run (/usr/bin/time): $rss KB"
fi
status=0
awk -v r="$rate" 'BEGIN { exit !(r >= 3000000) }' || { echo "FAIL: $rate packets/s < 3000000"; status=1; }
[ "$rss" -lt 8192 ] || { echo "FAIL: peak RSS $rss KB >= 8192 KB"; status=1; }
[ $status -eq 0 ] && echo "OK: median $rate packets/s, peak RSS $rss KB"
exit $status
