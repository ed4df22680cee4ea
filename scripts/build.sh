#!/usr/bin/env bash
# Configures and builds kelvo. Usage: scripts/build.sh [--sanitize] [--fuzz] [--werror]
# Build folders: build/ (release), build-asan/ (ASan+UBSan), build-fuzz/ (clang, libFuzzer).
# --werror turns compiler warnings into errors (CI builds that way).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build; opts=(); werror=OFF
for a in "$@"; do
  case "$a" in
    --sanitize) dir=build-asan; opts+=(-DKELVO_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    --fuzz) dir=build-fuzz; opts+=(-DKELVO_FUZZ=ON -DKELVO_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    --werror) werror=ON ;;
    *) echo "unknown option $a" >&2; exit 2 ;;
  esac
done
cmake -S . -B "$dir" "${opts[@]}" -DKELVO_WERROR="$werror" >/dev/null
cmake --build "$dir" -j"$(nproc)"
echo "$dir"
