#!/usr/bin/env bash
# Builds the libFuzzer targets (build-fuzz/: clang, AddressSanitizer and
# UndefinedBehaviorSanitizer), replays each committed seed corpus, then fuzzes the
# targets side by side. What they find and the inputs they add go to
# build-fuzz/runs/<target>/ (artifacts/, corpus/, logs/), never into fuzz/corpus/; a later
# run goes on from the corpus an earlier one grew. Fails on any finding.
#
# Usage: tools/fuzz.sh [-t SECONDS | -r RUNS] [-j JOBS] [-o FOLDER] [TARGET ...]
#   -t SECONDS  how long each job fuzzes (default 60)
#   -r RUNS     instead, how many inputs each job tries
#   -j JOBS     processes per target, sharing its corpus (default 1)
#   -o FOLDER   instead of build-fuzz/runs, e.g. to keep a long run out of the build
#   TARGET      fuzz_key_decoder, fuzz_load, fuzz_renderer, fuzz_command_line,
#               fuzz_export, fuzz_report (default: all six)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

limit=(-max_total_time=60)
jobs=1
runs=$root/build-fuzz/runs
while getopts "t:r:j:o:" option; do
  case $option in
    t) limit=(-max_total_time="$OPTARG") ;;
    r) limit=(-runs="$OPTARG") ;;
    j) jobs=$OPTARG ;;
    o) mkdir -p "$OPTARG" && runs=$(cd "$OPTARG" && pwd) ;;
    *) sed -n '8,14p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_key_decoder fuzz_load fuzz_renderer fuzz_command_line fuzz_export fuzz_report)

# Longest input per target: the load target's 8192 bytes hold 180 records of its own.
declare -A max_len=([fuzz_key_decoder]=4096 [fuzz_load]=8192 [fuzz_renderer]=16384
  [fuzz_command_line]=512 [fuzz_export]=8192 [fuzz_report]=16384)
for target in "${targets[@]}"; do
  [ -n "${max_len[$target]:-}" ] || { echo "unknown target: $target" >&2; exit 2; }
done

bash tools/install-deps.sh --fuzz
cmake -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF -DDEDIZIRU_WERROR=ON \
  -DDEDIZIRU_FUZZ=ON > /dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"

# libFuzzer reports leaks itself; a finding ends the run whatever the sanitizer.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$runs"

echo "== replaying the seed corpora"
for target in "${targets[@]}"; do
  build-fuzz/fuzz/"$target" -runs=0 "fuzz/corpus/$target" > "$runs/$target-replay.log" 2>&1 ||
    { cat "$runs/$target-replay.log"; echo "$target: a seed fails" >&2; exit 1; }
  echo "$target: $(ls "fuzz/corpus/$target" | wc -l) seeds pass"
done

echo "== fuzzing ${targets[*]}: ${limit[*]}, $jobs job(s) each"
pids=()
for target in "${targets[@]}"; do
  work=$runs/$target
  rm -rf "$work/logs" "$work/tmp"
  mkdir -p "$work/corpus" "$work/artifacts" "$work/logs" "$work/tmp"
  # Jobs write fuzz-<n>.log into the current directory; new inputs go to the first
  # corpus; fuzz_load makes its private directories under TMPDIR.
  (cd "$work/logs" && TMPDIR=$work/tmp exec "$root/build-fuzz/fuzz/$target" -jobs="$jobs" -workers="$jobs" \
    "${limit[@]}" -max_len="${max_len[$target]}" -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "$root/fuzz/corpus/$target" \
    > "$work/logs/driver.log" 2>&1) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

status=0
for target in "${targets[@]}"; do
  work=$runs/$target
  executions=$(cat "$work"/logs/fuzz-*.log 2>/dev/null |
    awk '/stat::number_of_executed_units:/ { sum += $2 } END { print sum + 0 }')
  coverage=$(grep -h "DONE" "$work"/logs/fuzz-*.log 2>/dev/null | tail -1 | grep -o "cov: [0-9]*" || true)
  findings=$(find "$work/artifacts" -type f | sort)
  if [ "$executions" -eq 0 ]; then
    echo "$target: nothing ran (see $work/logs/driver.log)"
    status=1
  elif [ -n "$findings" ] || grep -qs "ERROR: \|fuzz check failed\|runtime error:" "$work"/logs/fuzz-*.log; then
    echo "$target: $executions executions, FINDINGS (logs in $work/logs):"
    echo "$findings"
    grep -h -A3 "ERROR: \|fuzz check failed\|runtime error:" "$work"/logs/fuzz-*.log | head -40 || true
    status=1
  else
    echo "$target: $executions executions in $jobs job(s), ${coverage:-no stats}, no finding"
  fi
done
exit $status
