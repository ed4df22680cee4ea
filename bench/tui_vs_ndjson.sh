#!/usr/bin/env bash
# A 1,000,000-packet telemetry log through the live view (in a 200x50 tmux
# window, timed until its footer says "end of input" in what it writes to the
# terminal; then "q" ends it) against NDJSON to /dev/null: medians of 5 runs
# each, and their ratio. Ceiling: ratio 3. NDJSON reads with one thread
# (-j 1), as the live view does. KELVO=path runs another build (an older one
# without -j too), to compare the view's time across builds.
# Usage: bench/tui_vs_ndjson.sh [COUNT] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-1000000}
runs=${2:-5}
dir=build-bench
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 2; }
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF >/dev/null
cmake --build "$dir" -j2 --target mksample kelvo >/dev/null 2>&1
mkdir -p bench/out
log=bench/out/decode-$count.tlog
[ -f "$log" ] || "$dir/mksample" --count "$count" --out "$log"
kelvo=$(realpath "${KELVO:-$dir/kelvo}")
jobs=()
"$kelvo" --help | grep -q -- --jobs && jobs=(-j 1)
log=$(realpath "$log")
echo "log: $log ($(stat -c %s "$log") bytes)"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ndjson=()
for _ in $(seq "$runs"); do
  s=$(now_ms); "$kelvo" "${jobs[@]}" "$log" >/dev/null; e=$(now_ms)
  ndjson+=($((e - s)))
done

socket=kelvo-bench-$$
start=$(mktemp)
ended=$(mktemp)
result=$(mktemp)
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -f "$start" "$ended" "$result"' EXIT
tui=()
for run in $(seq "$runs"); do
  # A fresh server per run: one that is still shutting down refuses a new session.
  socket=kelvo-bench-$$-$run
  : >"$start"
  : >"$ended"
  : >"$result"
  tmux -L "$socket" new-session -d -x 200 -y 50 \
    "sleep 0.2; date +%s%N >'$start'; '$kelvo' --tui '$log'; echo \$? >'$result'; sleep 60"
  # The pane's output, escape sequences cut into lines, is watched for the
  # footer: no polling competes with kelvo for the CPU. (tmux expands % in
  # the command, hence %%.)
  tmux -L "$socket" pipe-pane -o \
    "stdbuf -o0 tr '\\033' '\\n' | { grep -m1 -q 'end of input' && date +%%s%%N >'$ended'; }"
  for _ in $(seq 600); do [ -s "$ended" ] && break; sleep 0.1; done
  [ -s "$ended" ] || { echo "FAIL: the view never showed the end of input"; exit 1; }
  tmux -L "$socket" send-keys q
  for _ in $(seq 100); do [ -s "$result" ] && break; sleep 0.1; done
  tmux -L "$socket" kill-server 2>/dev/null || true
  read -r rc <"$result" || { echo "FAIL: the view did not end on q"; exit 1; }
  [ "$rc" = 0 ] || { echo "FAIL: kelvo --tui exited with $rc"; exit 1; }
  read -r began <"$start"
  read -r done_at <"$ended"
  tui+=($(( (done_at - began) / 1000000 )))
done

n=$(printf '%s\n' "${ndjson[@]}" | median)
t=$(printf '%s\n' "${tui[@]}" | median)
echo "ndjson to /dev/null: ${ndjson[*]} ms, median $n ms"
echo "--tui in tmux:       ${tui[*]} ms, median $t ms (until \"end of input\" shows)"
ratio=$(awk -v t="$t" -v n="$n" 'BEGIN { printf "%.2f", t / n }')
echo "ratio tui/ndjson: $ratio"
awk -v r="$ratio" 'BEGIN { exit !(r <= 3) }' || { echo "FAIL: ratio $ratio > 3"; exit 1; }
echo "OK: ratio $ratio <= 3"
