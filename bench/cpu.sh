#!/usr/bin/env bash
# Instructions the real editor executes, counted by callgrind (deterministic, unlike
# time), on the sample BBS directory in a pseudo-terminal (80 x 25, xterm-256color):
#   down     one Down in mid-list, the highlight inside the window: from the key's
#            work through the frame's write and the wait to the next key's decoding
#   startup  the whole process from the dynamic loader's first instruction through
#            loading, the first frame, Q and exit (and the part from main on)
#   burst    1000 Down presses queued in one write, and their one frame: the run with
#            them less the start-up run
# Usage: bench/cpu.sh [-n TOP]   prints the figures, then for the Down and the start-up
# the TOP (default 20) functions by their own instructions and with their callees.
# Files: build/bench/cpu/ (callgrind_annotate takes the .out files).
set -euo pipefail
cd "$(dirname "$0")/.."
top=20
while getopts n: option; do
  case $option in
    n) top=$OPTARG ;;
    *) echo "usage: $0 [-n TOP]" >&2; exit 2 ;;
  esac
done
bash tools/install-deps.sh --tests --bench >&2
[ -f build/CMakeCache.txt ] || cmake -B build >&2
cmake --build build -j"$(nproc)" --target dediziru make_sample_bbs pty_keys >&2
out=build/bench/cpu
rm -rf "$out"
mkdir -p "$out"
./build/make_sample_bbs "$out/sample" >&2
editor=$PWD/build/dediziru

# Runs the editor under callgrind with the given steps; $1 names the output.
run() {
  local name=$1
  shift
  local steps=()
  while [ "$1" != -- ]; do steps+=("$1"); shift; done
  shift
  ./build/bench/pty_keys --dir "$out/sample" --quiet 400 "${steps[@]}" -- \
    valgrind --tool=callgrind --log-file="$PWD/$out/$name.log" \
    --callgrind-out-file="$PWD/$out/$name.out" "$@" "$editor"
}

# Ten PgDn (each drawn before the next) put the highlight at the top of the window in
# mid-list; a dump at each entry of the Down key's work then cuts out, between the two
# Downs, exactly one key's cycle.
pages=()
for _ in 1 2 3 4 5 6 7 8 9 10; do pages+=(pgdn); done
run down "${pages[@]}" down down q -- '--dump-before=*GoDown*'
run startup q --
run burst 'down*1000' q --

summary() { sed -n 's/^summary: //p' "$1"; }
down=$(summary "$out/down.out.2")
startup=$(summary "$out/startup.out")
burst=$(( $(summary "$out/burst.out") - startup ))
# The inclusive count of main, from the annotation's line for it.
inmain=$(callgrind_annotate --inclusive=yes --threshold=100 "$out/startup.out" |
  awk '/:main \[/ && !found { found = 1; n = $1; gsub(",", "", n); print n }')

printf '%-44s %12s\n' "instructions (callgrind Ir)" ""
printf '%-44s %12d\n' "one Down, mid-list" "$down"
printf '%-44s %12d\n' "start-up -> first frame -> Q -> exit" "$startup"
printf '%-44s %12d\n' "  of which from main on" "$inmain"
printf '%-44s %12d\n' "1000 queued Down, one frame" "$burst"

# A dump's calls that began before it (main, the loader's entry) show its whole total as
# their own, so lines at the total are left out. $2: yes for inclusive counts, where
# only the lines naming their object are kept (the others repeat them for inlined code).
ranked() {
  local total
  total=$(summary "$1")
  callgrind_annotate --inclusive="$2" --threshold=100 "$1" | sed "s|$PWD/||g" |
    awk -v total="$total" -v top="$top" -v incl="$2" '/^ *[0-9,]+ \(/ {
      n = $1; gsub(",", "", n)
      if (n + 0 != total + 0 && (incl == "no" || /\]$/) && shown++ < top) print }'
}
for part in "down.out.2:one Down, mid-list" "startup.out:start-up -> Q"; do
  echo
  echo "${part#*:}: the top $top functions by their own instructions"
  ranked "$out/${part%%:*}" no
  echo
  echo "${part#*:}: the top $top functions with their callees"
  ranked "$out/${part%%:*}" yes
done
