#!/usr/bin/env bash
# Runs each libFuzzer target for a short time (FUZZ_SECONDS, default 30),
# seeded with frames and a log made by mksample. Fails on any crash, hang
# (5 s per input) or memory blow-up (512 MB).
# Usage: scripts/fuzz-smoke.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-${FUZZ_SECONDS:-30}}
dir=$(scripts/build.sh --fuzz | tail -1)
seeds="$dir/fuzz-seeds"
mkdir -p "$seeds/frame_reader_fuzzer" "$seeds/tlog_reader_fuzzer" "$seeds/ndjson_fuzzer" \
  "$seeds/filter_fuzzer" "$seeds/dialect_fuzzer"
"$dir/mksample" --count 40 --raw --out "$seeds/frame_reader_fuzzer/seed-raw"
"$dir/mksample" --count 40 --out "$seeds/tlog_reader_fuzzer/seed-tlog"
cp "$seeds/frame_reader_fuzzer/seed-raw" "$seeds/ndjson_fuzzer/seed-raw"
printf 's=1,c=1,m=HEARTBEAT' > "$seeds/filter_fuzzer/seed"
cp src/dialect/testdata/custom.xml "$seeds/dialect_fuzzer/seed.xml"
for f in frame_reader_fuzzer tlog_reader_fuzzer ndjson_fuzzer filter_fuzzer dialect_fuzzer; do
  corpus="$dir/fuzz-corpus/$f"
  mkdir -p "$corpus"
  echo "== $f for ${secs}s"
  log="$dir/$f.log"
  if ! "$dir/$f" "$corpus" "$seeds/$f" -max_total_time="$secs" -max_len=4096 -timeout=5 \
      -rss_limit_mb=512 -print_final_stats=1 -artifact_prefix="$dir/$f-" >"$log" 2>&1; then
    tail -40 "$log"
    echo "fuzz smoke: $f FAILED (log: $log)"
    exit 1
  fi
  grep -E "^stat::(number_of_executed_units|peak_rss_mb)" "$log"
done
echo "fuzz smoke: OK"
