#!/usr/bin/env bash
# Writes the fuzz targets' seed corpora into tests/fuzz/seeds/, from traffic
# made by the sample writer (mksample) plus a few damaged copies and typed
# texts. The seeds are committed; run this again when the sample writer or a
# target's input format changes.
# Usage: tests/fuzz/make-seeds.sh [BUILD_DIR]   (a build with mksample; default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build-fuzz}
mk="$dir/mksample"
[ -x "$mk" ] || { echo "make-seeds: $mk not built" >&2; exit 1; }
out=tests/fuzz/seeds
rm -rf "$out"
for t in frame_reader_fuzzer tlog_reader_fuzzer ndjson_fuzzer printers_fuzzer engine_fuzzer \
         filter_fuzzer command_line_fuzzer timestamp_fuzzer; do
  mkdir -p "$out/$t"
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$mk" --count 12 --raw --out "$tmp/raw"
"$mk" --count 12 --out "$tmp/tlog"
"$mk" --count 40 --raw --out "$tmp/raw40"
"$mk" --count 40 --out "$tmp/tlog40"

# A copy with byte `at` set to `value`.
damage() { cp "$1" "$2"; printf "\\x$4" | dd of="$2" bs=1 seek="$3" conv=notrunc status=none; }
# The first byte chooses how the harnesses split the input into reads; a copy
# whose first byte asks for small reads keeps frames split across reads covered.
small_reads() { { printf '\xff'; tail -c +2 "$1"; } > "$2"; }

for t in frame_reader_fuzzer ndjson_fuzzer printers_fuzzer; do
  cp "$tmp/raw" "$out/$t/raw"
  damage "$tmp/raw" "$out/$t/raw-damaged-payload" 20 00
  damage "$tmp/raw" "$out/$t/raw-bad-length" 1 ff
done
small_reads "$tmp/raw" "$out/frame_reader_fuzzer/raw-small-reads"
cp "$tmp/tlog" "$out/tlog_reader_fuzzer/tlog"
damage "$tmp/tlog" "$out/tlog_reader_fuzzer/tlog-bad-start" 8 00
damage "$tmp/tlog" "$out/tlog_reader_fuzzer/tlog-bad-length" 9 ff
damage "$tmp/tlog" "$out/tlog_reader_fuzzer/tlog-damaged-60" 60 7f
cp "$tmp/tlog40" "$out/engine_fuzzer/tlog"
cp "$tmp/raw40" "$out/engine_fuzzer/raw"
damage "$tmp/tlog40" "$out/engine_fuzzer/tlog-damaged" 200 00

printf 's=1,c=1,m=HEARTBEAT' > "$out/filter_fuzzer/sys-comp-msg"
printf "m=ATTITUDE|GPS_RAW_INT|30,s=1|255" > "$out/filter_fuzzer/alternatives"
printf 'sys=256,msg=gps' > "$out/filter_fuzzer/out-of-range"

# Command lines: words separated by NUL bytes.
words() { local f=$1; shift; printf '%s\0' "$@" | head -c -1 > "$out/command_line_fuzzer/$f"; }
words run --hexdump -vv --include -n 10 -f 's=1,m=ATT' --utc flight.tlog
words stats stats --json --unix -f 'm=GPS|30' udp:14550
words bundled -qvn5 --color=never --reconnect tcp://127.0.0.1:5760
words record --tui --record live.tlog --record-max 100M udp:14550
words help help completion bash
words docs docs attitude --color=always
words dashdash -- -v --filter=m=HEARTBEAT

# Timestamps: 8 bytes of time, 4 of nanoseconds, 1 choosing mode and kind.
ts() { printf "$2" > "$out/timestamp_fuzzer/$1"; }
ts log-times '\x00\x06\x33\x3c\x5b\x1a\x8c\x00\x00\x00\x00\x00\x00\x00\x06\x33\x3c\x5b\x1a\x8c\x10\x00\x00\x00\x00\x01\x00\x06\x33\x3c\x5b\x1a\x8c\x20\x00\x00\x00\x00\x02'
ts far-times '\x7f\xff\xff\xff\xff\xff\xff\xff\x3b\x9a\xc9\xff\x0c\x80\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff\x0e\xff\xff\xff\xff\xff\xff\xff\xff\x00\x00\x00\x00\x0d'
ls -l "$out"/* | grep -c '^-' | xargs echo "make-seeds: files:"
du -sh "$out"
