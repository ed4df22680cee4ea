#!/usr/bin/env bash
# Installs what is missing, builds kelvo and runs every test.
#   scripts/test.sh             release build, all tests, short fuzzing smoke run
#   scripts/test.sh --sanitize  the same tests built with AddressSanitizer and UBSan
# The release build treats warnings as errors. The sanitizer build does not:
# GCC 12 reports false -Wmaybe-uninitialized warnings in instrumented code.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
mode=release
[ "${1:-}" = "--sanitize" ] && mode=sanitize
if [ "$mode" = sanitize ]; then
  dir=$(scripts/build.sh --sanitize | tail -1)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
else
  dir=$(scripts/build.sh --werror | tail -1)
fi
(cd "$dir" && ctest --output-on-failure -j2 --timeout 300)
# ctest lists skipped tests without their reason; the tests state it.
grep -A1 ': Skipped$' "$dir/Testing/Temporary/LastTest.log" 2>/dev/null |
  grep -v -e ': Skipped$' -e '^--$' | sed 's/^/skipped: /' || true
if [ "$mode" = release ] && [ -x scripts/fuzz-smoke.sh ]; then
  scripts/fuzz-smoke.sh
fi
