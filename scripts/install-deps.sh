#!/usr/bin/env bash
# Installs the Debian packages kelvo's build, tests and tools need, only
# those that are missing. Safe to run again.
set -euo pipefail
pkgs=(g++ cmake make time bc libfmt-dev libexpat1-dev libgtest-dev libgmock-dev python3 tmux clang libclang-rt-14-dev
      man-db bash-completion zsh)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi
# The DuckDB recipe test's package, from the npm registry into tests/duckdb
# (the test skips itself when node or the package cannot be had).
if command -v npm >/dev/null && [ ! -d "$(dirname "$0")/../tests/duckdb/node_modules/@duckdb/node-api" ]; then
  (cd "$(dirname "$0")/../tests/duckdb" && npm ci --no-audit --no-fund --loglevel=error >/dev/null) ||
    echo "note: the DuckDB package could not be installed; its test will be skipped" >&2
fi
