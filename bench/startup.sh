#!/usr/bin/env bash
# Instructions of a whole run that only starts and quits, counted by callgrind (so the
# same on every run): the real editor on a pseudo-terminal (80 x 25, xterm-256color) on
# the sample BBS directory, from the dynamic loader's first instruction through loading,
# the first frame, Q and exit. Printed: the total, and the share of
#   dynamic loader     the loader's start (relocations, symbol binding) before main
#   terminfo and keys  the terminal taken into full screen: the description read, the
#                      capabilities and glyphs built, and the key table (when built)
#   list formatting    the 16 list rows formatted into the screen grid
#   first frame        the renderer's bytes for the first screen
#   exit               from the exit path on: the closing frame and the terminal given back
#   other              everything else (locale, the files loaded, the banner, libc)
# Usage: bench/startup.sh [TERM]   Files: build/bench/startup/ (callgrind_annotate takes
# the .out files).
set -euo pipefail
cd "$(dirname "$0")/.."
term=${1:-xterm-256color}
bash tools/install-deps.sh --tests --bench >&2
[ -f build/CMakeCache.txt ] || cmake -B build >&2
cmake --build build -j"$(nproc)" --target dediziru make_sample_bbs pty_keys >&2
out=build/bench/startup
rm -rf "$out"
mkdir -p "$out"
./build/make_sample_bbs "$out/sample" >&2

# The dump before the exit path splits the run in two: .out.1 up to it, .out from it.
./build/bench/pty_keys --dir "$out/sample" --term "$term" --quiet 400 q -- \
  valgrind --tool=callgrind --log-file="$PWD/$out/startup.log" \
  --callgrind-out-file="$PWD/$out/startup.out" '--dump-before=*ExitProgram*' \
  "$PWD/build/dediziru" >/dev/null

summary() { sed -n 's/^summary: //p' "$1"; }
# The inclusive count of the first function whose name matches $2 in profile $1.
inclusive() {
  callgrind_annotate --inclusive=yes --threshold=100 "$1" |
    awk -v pattern="$2" '$0 ~ pattern && /\]$/ && !found { found = 1; n = $1; gsub(",", "", n); print n }
      END { if (!found) print 0 }'
}
before=$(summary "$out/startup.out.1")
exit_part=$(summary "$out/startup.out")
total=$((before + exit_part))
loader=$(inclusive "$out/startup.out.1" ':_dl_start \[')
terminfo=$(inclusive "$out/startup.out.1" 'TerminalEnterFullScreen\(')
rows=$(inclusive "$out/startup.out.1" ':ShowDayList\(')
frame=$(inclusive "$out/startup.out.1" ':RenderFrame\(')
other=$((total - loader - terminfo - rows - frame - exit_part))

line() { awk -v name="$1" -v n="$2" -v t="$total" 'BEGIN { printf "%-40s %10d %6.1f%%\n", name, n, 100 * n / t }'; }
printf '%-40s %10s %7s\n' "start -> first frame -> Q -> exit ($term)" "Ir" share
line "total" "$total"
line "  dynamic loader" "$loader"
line "  terminfo, capabilities and key table" "$terminfo"
line "  list formatting (16 rows)" "$rows"
line "  first frame" "$frame"
line "  exit" "$exit_part"
line "  other" "$other"
