#!/usr/bin/env bash
# Installs the Debian packages the build, the install and the package build (cpack -G DEB
# runs dpkg-shlibdeps, from dpkg-dev, and file) need, where they are missing: with --tests
# also those the tests need (the manual page's checkers, lintian for the package, and
# headless Chromium with a monospaced font for the report's page and pictures, npm,
# which fetches axe-core for the page's test, sqlite3 and jq for the documentation's
# examples, among them),
# with --fuzz the compiler and runtime of the sanitizer and fuzz builds (clang,
# libFuzzer with the sanitizers' runtimes, llvm-symbolizer for their reports), with
# --bench valgrind for the instruction counts of the benchmarks (which --tests brings
# too, so a test machine can run every benchmark), with --real-terminals the terminal
# emulators, the X server and xdotool of tools/real-terminals.sh, with --ssh-bench the
# OpenSSH server and client, vde2 (vde_switch, wirefilter), mosh and iproute2 of
# bench/ssh_link.sh. The build's curses is the benchmark's comparison. Other installs
# may hold dpkg's lock meanwhile: apt waits for it up to 15 minutes.
set -euo pipefail
packages=(g++ cmake pkg-config libncurses-dev dpkg-dev file)
for option in "$@"; do
  case $option in
    --tests) packages+=(libgtest-dev libvterm-dev nlohmann-json3-dev groff-base mandoc lintian valgrind
                        chromium fonts-dejavu-core npm sqlite3 jq) ;;
    --fuzz) packages+=(clang libclang-rt-dev llvm libvterm-dev nlohmann-json3-dev) ;;
    --bench) packages+=(valgrind) ;;
    --real-terminals) packages+=(xvfb xdotool xterm rxvt-unicode stterm ncurses-term) ;;
    --ssh-bench) packages+=(openssh-server openssh-client vde2 mosh iproute2) ;;
    *) echo "usage: $0 [--tests] [--fuzz] [--bench] [--real-terminals] [--ssh-bench]" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  # An npm that came with another Node.js (which Debian's npm would conflict with) will do.
  [ "$p" != npm ] || ! command -v npm >/dev/null || continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}" </dev/null
fi
