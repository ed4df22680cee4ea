#!/usr/bin/env bash
# Installs what is missing, builds kelvo and shows the shipped sample log.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir=$(scripts/build.sh | tail -1)
echo "== kelvo samples/sample.tlog -n 5 (NDJSON)"
"$dir/kelvo" -n 5 samples/sample.tlog
echo "== kelvo --hexdump -v -n 1 -f m=HEARTBEAT samples/sample.tlog"
"$dir/kelvo" --hexdump -v -n 1 -f m=HEARTBEAT samples/sample.tlog
echo "== kelvo docs ATTITUDE"
"$dir/kelvo" docs ATTITUDE
echo "== the binary is $dir/kelvo; scripts/install.sh installs it with its man page and completions"
