#!/usr/bin/env bash
# This tree against a base commit on the 1,000,000-packet telemetry log, all
# in one run, every figure the median of RUNS runs (the commands take turns
# in each round, so load from elsewhere falls on all of them alike):
#   decode path     decode_bench (Source::Next, packets thrown away): base / new
#   decode only     kelvo -j 1 -f <no match> > /dev/null: base / new      target >= 2
#   extract         base decode only / new kelvo -f m=ATTITUDE            target >= 3
#   parallel        kelvo -j 1 / kelvo -j 2 (NDJSON to /dev/null)         target >= 1.7
#                   (the two outputs' checksums must be equal)
#   memory          peak RSS: hex dump -j 1 under 8 MB; NDJSON -j 1 not above the base's
# BASE is the commit before the speed work (default 7cb68cd); it is checked
# out under bench/out/base-src and built once in bench/out/base-build, or
# BASE_BUILD names a build of it to use (BUILD_DIR: a Release build of this tree
# instead of build-bench). The load average is printed before
# and after: on a shared machine, measure when it is low.
# Prerequisites: GNU time, bc; perf (Debian linux-perf) for PROFILE=1, which
# also records a profile of the new decode-only path into bench/out/.
# Usage: bench/speed.sh [RUNS] [COUNT]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
count=${2:-1000000}
base=${BASE:-7cb68cd}
dir=${BUILD_DIR:-build-bench}
for tool in bc /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh installs it)"; exit 2; }
done
# A build dir given is used as it is configured (it must be a Release build).
[ -n "${BUILD_DIR:-}" ] || cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF >/dev/null
cmake --build "$dir" -j2 --target kelvo mksample decode_bench >/dev/null
base_build=${BASE_BUILD:-bench/out/base-build}
if [ ! -x "$base_build/kelvo" ] || [ ! -x "$base_build/decode_bench" ]; then
  mkdir -p bench/out
  [ -d bench/out/base-src ] || git worktree add --detach bench/out/base-src "$base" >/dev/null
  cmake -S bench/out/base-src -B "$base_build" -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF >/dev/null
  cmake --build "$base_build" -j2 --target kelvo decode_bench >/dev/null
fi
mkdir -p bench/out
log=bench/out/decode-$count.tlog
[ -f "$log" ] || "$dir/mksample" --count "$count" --out "$log"
new=$dir/kelvo
old=$base_build/kelvo
nomatch="m=65000"  # an id no packet of the log has
echo "log: $log ($(stat -c %s "$log") bytes, $count packets); base $base"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) CPUs)"

# The same NDJSON from -j 1 and -j 2, checked once.
sum1=$("$new" -j 1 "$log" | md5sum | cut -d' ' -f1)
sum2=$("$new" -j 2 "$log" | md5sum | cut -d' ' -f1)
echo "ndjson -j 1 md5 $sum1, -j 2 md5 $sum2"
status=0
[ "$sum1" = "$sum2" ] || { echo "FAIL: -j 2 output differs from -j 1"; status=1; }

names=(path_old path_new decode_old decode_new extract_new json_j1 json_j2)
cmds=(
  "$base_build/decode_bench $log --runs 1"
  "$dir/decode_bench $log --runs 1"
  "$old -f $nomatch $log"
  "$new -j 1 -f $nomatch $log"
  "$new -f m=ATTITUDE $log"
  "$new -j 1 $log"
  "$new -j 2 $log"
)
declare -A times
for _ in $(seq "$runs"); do
  for i in "${!cmds[@]}"; do
    t0=$(date +%s%N)
    ${cmds[$i]} >/dev/null
    t1=$(date +%s%N)
    times[${names[$i]}]+="$(( (t1 - t0) / 1000 )) "
  done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
declare -A med
for n in "${names[@]}"; do
  med[$n]=$(echo "${times[$n]}" | median)
  printf '%-12s %8.3f s  (runs: %s)\n' "$n" "$(echo "${med[$n]} / 1000000" | bc -l)" "${times[$n]}"
done
ratio() { echo "$1 / $2" | bc -l | xargs printf '%.2f'; }
r_path=$(ratio "${med[path_old]}" "${med[path_new]}")
r_decode=$(ratio "${med[decode_old]}" "${med[decode_new]}")
r_extract=$(ratio "${med[decode_old]}" "${med[extract_new]}")
r_parallel=$(ratio "${med[json_j1]}" "${med[json_j2]}")
echo "decode path (decode_bench), base/new:        $r_path"
echo "decode only (-f $nomatch, -j 1), base/new:  $r_decode (target >= 2)"
echo "-f m=ATTITUDE vs base decode only:          $r_extract (target >= 3)"
echo "ndjson -j 2 vs -j 1:                        $r_parallel (target >= 1.7)"

rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
rss_hex=$(rss "$new" --hexdump -j 1 "$log")
rss_hex_old=$(rss "$old" --hexdump "$log")
rss_json=$(rss "$new" -j 1 "$log")
rss_json_old=$(rss "$old" "$log")
rss_json_j2=$(rss "$new" -j 2 "$log")
echo "peak RSS: hexdump -j 1 ${rss_hex} KB (base ${rss_hex_old} KB, target < 8192);" \
  "ndjson -j 1 ${rss_json} KB (base ${rss_json_old} KB); ndjson -j 2 ${rss_json_j2} KB"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ "${PROFILE:-0}" = 1 ]; then
  if command -v perf >/dev/null; then
    perf record -q -g -o bench/out/decode.perf.data "$new" -j 1 -f "$nomatch" "$log" >/dev/null 2>&1
    perf report -i bench/out/decode.perf.data --no-children --stdio -g none 2>/dev/null | grep '%' | head -15
  else
    echo "perf is not installed (Debian package linux-perf): no profile"
  fi
fi

check() { awk -v r="$1" -v t="$2" 'BEGIN { exit !(r >= t) }' || { echo "FAIL: $3 $1 < $2"; status=1; }; }
check "$r_decode" 2 "decode only"
check "$r_extract" 3 "extract"
check "$r_parallel" 1.7 "parallel"
[ "$rss_hex" -lt 8192 ] || { echo "FAIL: hexdump peak RSS $rss_hex KB"; status=1; }
[ "$rss_json" -le "$rss_json_old" ] || { echo "FAIL: ndjson peak RSS $rss_json KB > base $rss_json_old KB"; status=1; }
[ $status -eq 0 ] && echo "OK"
exit $status
