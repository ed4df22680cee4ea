#!/usr/bin/env bash
# Builds kelvo (release) and installs the binary, its man page and the bash,
# zsh and fish completion scripts.
#   scripts/install.sh            installs under /usr/local (sudo when needed)
#   scripts/install.sh PREFIX     installs under PREFIX, e.g. ~/.local
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${1:-/usr/local}
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target kelvo kelvo_completions
sudo_cmd=""
mkdir -p "$prefix" 2>/dev/null || true
if [ ! -w "$prefix" ] && [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
$sudo_cmd cmake --install build --prefix "$prefix"
echo "installed: $prefix/bin/kelvo (man kelvo; completions for bash, zsh and fish)"
