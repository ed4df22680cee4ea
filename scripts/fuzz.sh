#!/usr/bin/env bash
# Runs a fuzzing campaign: each libFuzzer target in turn, in one process
# (the targets share the machine with everything else), from its committed
# seeds (tests/fuzz/seeds/TARGET) and the corpus it grew in earlier runs
# (build-fuzz/fuzz-corpus/TARGET), with the input size limit of
# tests/fuzz/TARGET.options. Stops at the first crash, hang, leak or
# invariant violation and names the reproducer.
#
# Usage: scripts/fuzz.sh [--runs N] [SECONDS] [TARGET...]
#   SECONDS   time per target (default 60)
#   --runs N  stop each target after N executions instead (its time limit
#             then only guards against a stuck run)
#   TARGET    e.g. printers_fuzzer; default every *_fuzzer target
# FUZZ_CORPUS=DIR keeps the grown corpora elsewhere (the smoke run uses a
# fresh one). Reproduce a failure: build-fuzz/TARGET ARTIFACT
set -euo pipefail
cd "$(dirname "$0")/.."
runs=0
if [ "${1:-}" = --runs ]; then runs=$2; shift 2; fi
secs=60
if [[ ${1:-} =~ ^[0-9]+$ ]]; then secs=$1; shift; fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in src/*/*_fuzzer.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
# The fuzz build (clang, libFuzzer, ASan and UBSan), only the targets run.
dir=build-fuzz
cmake -S . -B "$dir" -DKELVO_FUZZ=ON -DKELVO_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# One target per call: Makefiles given several at once can race on shared libraries.
for t in "${targets[@]}"; do cmake --build "$dir" -j"$(nproc)" --target "$t" >/dev/null; done
corpora=${FUZZ_CORPUS:-$dir/fuzz-corpus}
artifacts="$dir/fuzz-artifacts"
mkdir -p "$artifacts"

# The sanitizer keeps freed memory in quarantine (256 MB by default), which
# alone would hit a tight memory limit: a smaller quarantine, a 2 GB limit for
# the process and 256 MB for any one allocation (nothing kelvo does needs more).
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

summary=()
for t in "${targets[@]}"; do
  [ -x "$dir/$t" ] || { echo "fuzz: no target $t in $dir" >&2; exit 2; }
  opts=()
  if [ -f "tests/fuzz/$t.options" ]; then
    while IFS='=' read -r key value; do
      key=$(echo "$key" | tr -d ' '); value=$(echo "$value" | tr -d ' ')
      [ -n "$key" ] && [ -n "$value" ] && [[ $key != \[* ]] && opts+=("-$key=$value")
    done < "tests/fuzz/$t.options"
  fi
  limit=(-max_total_time="$secs")
  if [ "$runs" -gt 0 ]; then limit=(-runs="$runs" -max_total_time=86400); fi
  corpus="$corpora/$t"
  mkdir -p "$corpus"
  log="$dir/$t.log"
  echo "== $t ${limit[*]} ${opts[*]}"
  if ! "$dir/$t" "$corpus" "tests/fuzz/seeds/$t" "${limit[@]}" "${opts[@]}" -timeout=5 \
      -rss_limit_mb=2048 -malloc_limit_mb=256 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$t-" >"$log" 2>&1; then
    tail -40 "$log"
    echo "fuzz: $t FAILED (log: $log; reproducer: $(ls -t "$artifacts/$t-"* 2>/dev/null | head -1))"
    exit 1
  fi
  done_line=$(grep -E '^#[0-9]+[[:space:]].*cov: ' "$log" | tail -1)
  execs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
  rate=$(grep -E '^stat::average_exec_per_sec' "$log" | awk '{print $2}')
  rss=$(grep -E '^stat::peak_rss_mb' "$log" | awk '{print $2}')
  cov=$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$done_line")
  ft=$(sed -nE 's/.*ft: ([0-9]+).*/\1/p' <<<"$done_line")
  echo "   execs $execs  exec/s $rate  cov $cov  ft $ft  peak rss ${rss} MB"
  summary+=("$(printf '%-22s %12s %8s %6s %6s %6s' "$t" "$execs" "$rate" "$cov" "$ft" "$rss")")
done
printf '\n%-22s %12s %8s %6s %6s %6s\n' target execs exec/s cov ft rss_mb
printf '%s\n' "${summary[@]}"
echo "fuzz: OK"
