#!/usr/bin/env bash
# Installs the Debian packages the build needs, and with --tests those the tests need
# too, where they are missing.
set -euo pipefail
packages=(g++ cmake pkg-config libncurses-dev)
if [ "${1:-}" = "--tests" ]; then
  packages+=(libgtest-dev libvterm-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" </dev/null
fi
