#!/usr/bin/env bash
# Installs what the tests need, builds with warnings as errors and runs every test; then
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
ctest --test-dir build --output-on-failure -j"$jobs"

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
