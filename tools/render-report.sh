#!/usr/bin/env bash
# Makes the report's pictures from the sample BBS: doc/report-html.png, the HTML page as
# headless Chromium draws it, and doc/report-ansi.png, the ANSI bulletin as libvterm
# shows it at 80x25 page by page (painted as HTML by build/tests/bulletin_to_html, then
# drawn by Chromium). Needs a build/ with the tests (BUILD_TESTING=ON) and chromium.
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

# Chromium as root needs --no-sandbox; headless needs no display. Each picture gets its
# own profile, so runs side by side don't meet.
shoot() {  # page, picture, width, height
  chromium --headless --no-sandbox --disable-gpu --no-first-run --hide-scrollbars \
    --user-data-dir="$work/profile-$(basename "$2")" --window-size="$3,$4" \
    --screenshot="$2" "file://$1" 2>/dev/null >/dev/null
  [ -s "$2" ] || { echo "$2: chromium made no picture" >&2; exit 1; }
}
pages=$(grep -o 'class="screen"' "$work/bulletin.html" | wc -l)
shoot "$work/report.html" doc/report-html.png 1000 2100
shoot "$work/bulletin.html" doc/report-ansi.png 820 $((pages * 474 + 12))
echo "doc/report-html.png doc/report-ansi.png: from the sample BBS"
