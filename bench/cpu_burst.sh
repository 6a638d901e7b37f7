#!/usr/bin/env bash
# Instructions spent on the burst of 1000 queued Down presses, counted by callgrind (so
# the same on every run): our editor takes the keys and sends one update; the curses
# program draws each key's screen and calls doupdate for it. Only the burst is counted,
# from its first key to its last update.
#
# Usage: bench/cpu_burst.sh [TERM ...]   (default: xterm-256color); builds render_bytes in
# build/ (BUILD=dir for another).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
bash tools/install-deps.sh --bench >&2
[ -f "$build/CMakeCache.txt" ] || cmake -B "$build" >&2
cmake --build "$build" -j"$(nproc)" --target render_bytes >&2
[ $# -gt 0 ] || set -- xterm-256color

count() {
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=/dev/null \
    "$build/bench/render_bytes" --cpu "$1" "$2" 2>&1 >/dev/null |
    sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p'
}

printf '%-16s %14s %14s %10s\n' TERM "ours Ir" "curses Ir" curses/ours
for term in "$@"; do
  ours=$(count ours "$term")
  curses=$(count curses "$term")
  [ -n "$ours" ] && [ -n "$curses" ] || { echo "cpu_burst: no count for $term" >&2; exit 1; }
  printf '%-16s %14s %14s %10s\n' "$term" "$ours" "$curses" "$(awk -v a="$curses" -v b="$ours" 'BEGIN { printf "%.1f", a / b }')"
done
