#!/usr/bin/env bash
# Installs the Debian packages the build needs (curses for the benchmark's comparison
# too), where they are missing: with --tests also those the tests need and callgrind for
# bench/cpu_burst.sh, with --fuzz the compiler and runtime of the sanitizer and fuzz
# builds (clang, libFuzzer with the sanitizers' runtimes, llvm-symbolizer for their reports).
set -euo pipefail
packages=(g++ cmake pkg-config libncurses-dev)
for option in "$@"; do
  case $option in
    --tests) packages+=(libgtest-dev libvterm-dev valgrind) ;;
    --fuzz) packages+=(clang libclang-rt-dev llvm libvterm-dev) ;;
    *) echo "usage: $0 [--tests] [--fuzz]" >&2; exit 2 ;;
  esac
done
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
