#!/usr/bin/env bash
# The short fuzzing run of CI: every libFuzzer target for a few seconds
# (FUZZ_SECONDS, default 5) from its committed seeds, in a fresh corpus.
# Fails on any crash, hang, memory blow-up or invariant violation.
# Usage: scripts/fuzz-smoke.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-${FUZZ_SECONDS:-5}}
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
FUZZ_CORPUS="$corpus" scripts/fuzz.sh "$secs"
