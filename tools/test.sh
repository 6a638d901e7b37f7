#!/usr/bin/env bash
# Installs what the tests need, builds with warnings as errors and runs every test, checks
# the manual page, the install into a temporary prefix and the Debian package; then
# builds everything again with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/) and runs every test there, the end-to-end ones on the sanitized editor;
# then replays the fuzz targets' seed corpora and fuzzes each target for a short while.
# Fails on any test failure and on any sanitizer or fuzzer finding.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --tests --fuzz
jobs=$(nproc)

echo "== build/: warnings as errors"
cmake -B build -DBUILD_TESTING=ON -DDEDIZIRU_WERROR=ON
cmake --build build -j"$jobs"
# axe-core, for the test that checks the report's page in Chromium; nothing the page
# itself loads.
npm install --prefix build/axe --no-audit --no-fund --loglevel=error axe-core@4
ctest --test-dir build --output-on-failure -j"$jobs"

# The report's pictures in doc/ come from the sample BBS, drawn by headless Chromium.
echo "== doc/report-html.png, doc/report-html-390.png, doc/report-ansi.png"
bash tools/render-report.sh build

# The manual page reads cleanly, and the program installs and packages: into a temporary
# prefix and folder, removed afterwards.
echo "== doc/dediziru.1, cmake --install, cpack -G DEB and lintian"
warnings=$(groff -ww -man -Tutf8 doc/dediziru.1 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "$warnings"; echo "doc/dediziru.1: groff warnings" >&2; exit 1; }
warnings=$(mandoc -Tlint doc/dediziru.1 2>&1 || true)
[ -z "$warnings" ] || { echo "$warnings"; echo "doc/dediziru.1: mandoc -Tlint findings" >&2; exit 1; }
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
cmake --install build --prefix "$staging/prefix"
for installed in bin/dediziru share/man/man1/dediziru.1.gz share/doc/dediziru/copyright; do
  [ -f "$staging/prefix/$installed" ] || { echo "not installed: $installed" >&2; exit 1; }
done
"$staging/prefix/bin/dediziru" --version
# Installed stripped: no symbol table, no debug sections.
if readelf -S "$staging/prefix/bin/dediziru" | grep -Eq '\.(symtab|debug_info)'; then
  echo "the installed program is not stripped" >&2; exit 1
fi
cpack -G DEB --config build/CPackConfig.cmake -B "$staging/package"
package=$(ls "$staging"/package/dediziru_*.deb)
depends=$(dpkg-deb -f "$package" Depends)
echo "Depends: $depends"
for library in libc6 libtinfo6; do
  grep -Eq "(^|, )$library( |,|\$)" <<<"$depends" || { echo "$package: no dependency on $library" >&2; exit 1; }
done
contents=$(dpkg-deb -c "$package")
for installed in ./usr/bin/dediziru ./usr/share/man/man1/dediziru.1.gz \
    ./usr/share/doc/dediziru/copyright ./usr/share/doc/dediziru/changelog.gz; do
  [[ $contents == *" $installed"* ]] || { echo "$package: $installed missing" >&2; exit 1; }
done
# Debian's own checks of the package: nothing at error or warning level (info and
# pedantic notes are shown, not failed on).
findings=$(lintian --fail-on none "$package" 2>&1 | grep -v '^running with root privileges' || true)
[ -z "$findings" ] || echo "$findings"
if grep -Eq '^[EW]: ' <<<"$findings"; then
  echo "$package: lintian errors or warnings" >&2; exit 1
fi

# clang: its runtime honours log_path for both sanitizers, so a finding in an editor the
# tests run in a pseudo-terminal is written down rather than lost on its screen.
echo "== build-asan/: AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -B build-asan -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=ON -DDEDIZIRU_WERROR=ON \
  -DDEDIZIRU_SANITIZE=ON
cmake --build build-asan -j"$jobs"
reports=build-asan/sanitizer-reports  # where every sanitized program writes (tools/sanitizer_defaults.cpp)
rm -rf "$reports"
mkdir -p "$reports"
tests=0
npm install --prefix build-asan/axe --no-audit --no-fund --loglevel=error axe-core@4
ctest --test-dir build-asan --output-on-failure -j"$jobs" || tests=$?
if [ -n "$(ls -A "$reports")" ]; then
  for report in "$reports"/*; do
    echo "---- $report"
    cat "$report"
  done
  echo "sanitizer findings: see above" >&2
  exit 1
fi
[ "$tests" -eq 0 ] || exit "$tests"

echo "== build-fuzz/: seed corpora replayed, each target fuzzed for 20 s"
bash tools/fuzz.sh -t 20
