#!/usr/bin/env bash
# Key-to-update latency for Down, PgDn and End: the real editor on a sample BBS beside the
# same editor drawing through curses, in one run, medians and their ratio. Timings vary
# with the machine's load; the ratio is the figure to compare.
#
# Usage: bench/latency.sh [--term TERM] [--repeats N]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh >&2
[ -f build/CMakeCache.txt ] || cmake -B build >&2
cmake --build build -j"$(nproc)" --target dediziru make_sample_bbs curses_editor key_latency >&2
out=build/bench/latency
rm -rf "$out"
mkdir -p "$out"
# One directory each: the editors lock the day log's directory.
./build/make_sample_bbs "$out/ours" >&2
./build/make_sample_bbs "$out/curses" >&2
exec ./build/bench/key_latency "$@" "$PWD/build/dediziru" "$out/ours" "$PWD/build/bench/curses_editor" "$out/curses"
