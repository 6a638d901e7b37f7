#!/usr/bin/env bash
# Makes the report's pictures from the sample BBS: doc/report-html.png and
# doc/report-html-390.png, the HTML page as headless Chromium draws it at 1000 and at a
# phone's 390 CSS px, each as tall as the page, and doc/report-ansi.png, the ANSI
# bulletin as libvterm shows it at 80x25 page by page (painted as HTML by
# build/tests/bulletin_to_html, then drawn by Chromium). Needs a build/ with the tests
# (BUILD_TESTING=ON) and chromium.
# Usage: tools/render-report.sh [BUILD-FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for program in "$build/dediziru" "$build/make_sample_bbs" "$build/tests/bulletin_to_html"; do
  [ -x "$program" ] || { echo "$program: not built" >&2; exit 1; }
done
command -v chromium >/dev/null || { echo "chromium is not installed (tools/install-deps.sh --tests)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/make_sample_bbs" "$work/bbs" >/dev/null
"$build/dediziru" -C "$work/bbs" report --format html >"$work/report.html"
"$build/dediziru" -C "$work/bbs" report --format ansi >"$work/report.ans"
"$build/tests/bulletin_to_html" "$work/report.ans" >"$work/bulletin.html"

# Headless, with nothing of Chromium's own running beside the page; the sandbox can't
# start as root, and only there is it left off. Each run gets its own profile, so runs
# side by side don't meet.
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
chrome() {  # name, options...
  local name=$1
  shift
  chromium --headless "${sandbox[@]}" --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --hide-scrollbars --user-data-dir="$work/profile-$name" "$@" 2>/dev/null
}
shoot() {  # page, picture, width, height
  chrome "$(basename "$2")" --window-size="$3,$4" --screenshot="$2" "file://$1" >/dev/null
  [ -s "$2" ] || { echo "$2: chromium made no picture" >&2; exit 1; }
}
# The page's height at a width: a copy with a script (which the page's own policy
# forbids) that hands it to the frame it is shown in.
sed -e '/Content-Security-Policy/d' \
  -e 's|</body>|<script>parent.postMessage(document.documentElement.scrollHeight, "*")</script></body>|' \
  "$work/report.html" >"$work/measured.html"
height() {  # width
  printf '%s' "<!DOCTYPE html><body style=\"margin:0\"><iframe src=\"measured.html\" style=\"border:0;width:$1px;height:100px\"></iframe><pre id=\"h\"></pre><script>addEventListener('message',e=>{document.getElementById('h').textContent=e.data})</script>" \
    >"$work/frame-$1.html"
  chrome "frame-$1" --window-size=$(($1 + 40)),200 --virtual-time-budget=10000 --dump-dom "file://$work/frame-$1.html" |
    sed -n 's|.*<pre id="h">\([0-9]*\)</pre>.*|\1|p'
}
for width in 1000 390; do
  tall=$(height "$width")
  [ -n "$tall" ] || { echo "the page's height at $width px: not measured" >&2; exit 1; }
  picture=doc/report-html.png
  [ "$width" -eq 1000 ] || picture=doc/report-html-$width.png
  shoot "$work/report.html" "$picture" "$width" "$tall"
done
pages=$(grep -o 'class="screen"' "$work/bulletin.html" | wc -l)
shoot "$work/bulletin.html" doc/report-ansi.png 820 $((pages * 474 + 12))
echo "doc/report-html.png doc/report-html-390.png doc/report-ansi.png: from the sample BBS"
