#!/usr/bin/env bash
# Installs the Debian packages kelvo's build, tests and tools need, only
# those that are missing. Safe to run again.
set -euo pipefail
pkgs=(g++ cmake make time bc libfmt-dev libgtest-dev libgmock-dev python3 tmux clang libclang-rt-14-dev)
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
