#!/usr/bin/env bash
# Holding Down over a 9600-baud line (build/bench/slow_line): each editor given (default
# build/dediziru) on the sample BBS directory, on a pseudo-terminal whose far end answers
# status requests as a terminal does, on one whose far end stays mute, and on one that
# tells its unread bytes as a serial line does; for 5 s of Down, and for the 14 Downs
# that keep the highlight inside the window. Prints one line per run.
# Usage: bench/slow_line.sh [EDITOR ...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --tests >&2
[ -f build/CMakeCache.txt ] || cmake -B build >&2
cmake --build build -j"$(nproc)" --target dediziru make_sample_bbs slow_line line_queue >&2
out=build/bench/slow
rm -rf "$out"
mkdir -p "$out"
./build/make_sample_bbs "$out/sample" >&2
[ $# -gt 0 ] || set -- build/dediziru
status=0
for editor in "$@"; do
  for seconds in 5 0.47; do
    for line in "pty answers" "pty mute" "serial answers"; do
      read -r kind terminal <<<"$line"
      ./build/bench/slow_line --dir "$out/sample" --editor "$editor" --line "$kind" --terminal "$terminal" \
        --seconds "$seconds" || status=1
    done
  done
done
exit $status
