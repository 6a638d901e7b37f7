#!/usr/bin/env bash
# Every key of the README's key table, typed with xdotool into the editor running in
# real terminal emulators (xterm, rxvt-unicode, st) under Xvfb, each key's effect checked
# through the files and the exit status: the navigation keys choose the days that Del
# and Y delete, Home is checked by the refusal to delete today's record, Alt-S by the
# saved day log and its backup, Q by status 0; a second run checks that Ctrl-C ends the
# editor with status 255 and changes nothing. Prints one line per check; exit status 1
# if any failed.
# Usage: [DEDIZIRU=EDITOR] tools/real-terminals.sh [TERMINAL ...]   (default: xterm urxvt st)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --real-terminals >&2
[ -f build/CMakeCache.txt ] || cmake -B build >&2
cmake --build build -j"$(nproc)" --target dediziru make_sample_bbs >&2
editor=${DEDIZIRU:-$PWD/build/dediziru}  # DEDIZIRU: another build to try
work=$(mktemp -d)
trap 'kill "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

# A display of its own, whichever is free: Xvfb names it once it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL Xvfb did not start"; exit 1; }
export DISPLAY=:$(tr -d '\n' <"$work/display")

failures=0
check() {  # NAME CONDITION-STATUS
  if [ "$2" -eq 0 ]; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}

# Starts TERMINAL running the editor in DIR; its status goes to DIR/status. Ctrl-C
# reaches the shell as well: it outlives it with a handler (an ignored signal would stay
# ignored in the editor).
start_terminal() {
  local terminal=$1 dir=$2
  local run="trap : INT; cd '$dir' && '$editor'; echo \$? > '$dir/status'"
  case $terminal in
    xterm) xterm -fn fixed -geometry 80x25 -e sh -c "$run" & ;;
    urxvt) urxvt -geometry 80x25 -e sh -c "$run" & ;;
    st) st -g 80x25 -e sh -c "$run" & ;;
  esac
  terminal_pid=$!
  local pid=$terminal_pid window=""
  for _ in $(seq 100); do
    # rxvt-unicode sets no _NET_WM_PID: found by its class, the newest window.
    window=$(xdotool search --pid "$pid" 2>/dev/null | head -1 || true)
    [ -n "$window" ] || [ "$terminal" != urxvt ] || window=$(xdotool search --class urxvt 2>/dev/null | tail -1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    kill "$pid" 2>/dev/null || true
    # A terminal that now and then never maps its window is started once more.
    if [ -z "${retried:-}" ]; then retried=1 start_terminal "$@"; return; fi
    echo "FAIL $terminal: no window"
    return 1
  fi
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  xdotool mousemove --window "$window" 20 20
  # Keys typed before the editor has the terminal would be lost: it is up once it holds
  # the day log's lock, which check reports.
  for _ in $(seq 100); do
    "$editor" check -C "$dir" 2>/dev/null | grep -q 'in use by a running editor' && break
    sleep 0.1
  done
  sleep 0.5  # and the first frame drawn
}

# The terminal closes once the editor and its shell have ended.
end_terminal() {
  for _ in $(seq 50); do kill -0 "$terminal_pid" 2>/dev/null || return 0; sleep 0.1; done
  kill "$terminal_pid" 2>/dev/null || true
}

keys() { for k in "$@"; do xdotool key --clearmodifiers "$k"; sleep 0.4; done; }

wait_status() {
  for _ in $(seq 100); do [ -s "$1/status" ] && return 0; sleep 0.1; done
  return 1
}

# The days as export lists them, today's first.
days() { "$editor" export -C "$1" | tail -n +2; }

[ $# -gt 0 ] || set -- xterm urxvt st
for terminal in "$@"; do
  dir=$work/$terminal
  ./build/make_sample_bbs "$dir" >/dev/null
  mapfile -t list < <(days "$dir")
  cp "$dir/gfiles/Hist.dat" "$work/original.dat"

  # What the keys below must leave, worked out on the list (index 0 is today's record):
  # Down x3, Del Y; PgDn, Del Y; Up, Del Y; End, Del Y; PgUp, Del Y; Home, Del Y (refused).
  expected=("${list[@]}")
  count=$((${#expected[@]} - 1))
  selected=0
  delete() { expected=("${expected[@]:0:$selected}" "${expected[@]:$((selected + 1))}"); count=$((count - 1));
             [ "$selected" -le "$count" ] || selected=$count; }
  selected=3; delete
  selected=$((selected + 15)); delete
  selected=$((selected - 1)); delete
  selected=$count; delete
  selected=$((selected - 15)); delete

  start_terminal "$terminal" "$dir" || { failures=$((failures + 1)); continue; }
  keys Down Down Down Delete y Next Delete y Up Delete y End Delete y Prior Delete y
  keys Home Delete y
  sleep 3.5  # the refusal's pause
  # rxvt-unicode under Xvfb's keymap sends nothing for Alt_L with a key, and takes no key
  # after it; the keymap's Meta_L (Alt with Shift there) makes it send Esc S, Alt-S too.
  if [ "$terminal" = urxvt ]; then keys Meta_L+s; else keys alt+s; fi
  sleep 1
  keys q
  wait_status "$dir" || true
  end_terminal
  check "$terminal: Q quits with status 0" "$( [ "$(cat "$dir/status" 2>/dev/null)" = 0 ]; echo $?)"
  mapfile -t after < <(days "$dir")
  check "$terminal: Up, Down, PgUp, PgDn, End, Del, Y deleted the days expected, Home kept today's" \
    "$( [ "${after[*]}" = "${expected[*]}" ]; echo $?)"
  check "$terminal: Alt-S saved, after copying the day log to HISTREC.BAK" \
    "$(cmp -s "$dir/gfiles/HISTREC.BAK" "$work/original.dat"; echo $?)"

  # Ctrl-C: status 255, the day log as it was.
  rm -f "$dir/status"
  cp "$dir/gfiles/Hist.dat" "$work/saved.dat"
  start_terminal "$terminal" "$dir" || { failures=$((failures + 1)); continue; }
  keys Down Delete y ctrl+c
  wait_status "$dir" || true
  end_terminal
  check "$terminal: Ctrl-C ends with status 255" "$( [ "$(cat "$dir/status" 2>/dev/null)" = 255 ]; echo $?)"
  check "$terminal: Ctrl-C saved nothing" "$(cmp -s "$dir/gfiles/Hist.dat" "$work/saved.dat"; echo $?)"
done
[ "$failures" -eq 0 ]
