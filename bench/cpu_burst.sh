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

# curses' figure with the drawing of each screen into its window, and doupdate's alone.
printf '%-16s %12s %14s %10s %14s %10s\n' TERM "ours Ir" "curses Ir" curses/ours "doupdate Ir" doupdate/ours
for term in "$@"; do
  ours=$(count ours "$term")
  curses=$(count curses "$term")
  updates=$(count curses-doupdate "$term")
  [ -n "$ours" ] && [ -n "$curses" ] && [ -n "$updates" ] || { echo "cpu_burst: no count for $term" >&2; exit 1; }
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
  printf '%-16s %12s %14s %10s %14s %10s\n' "$term" "$ours" "$curses" "$(ratio "$curses" "$ours")" \
    "$updates" "$(ratio "$updates" "$ours")"
done
