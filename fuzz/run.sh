#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz and runs each one for a set
# time, all at once, starting from the committed seed corpus fuzz/corpus/<target>/.
#
#   FUZZ_SECONDS   seconds per target (default 60)
#   FUZZ_TARGETS   targets to run (default "table memo pack journal")
#   FUZZ_BUILD     build directory (default build-fuzz)
#   FUZZ_SOURCE    CMake source tree (default the repository)
#
# New inputs go to $FUZZ_BUILD/corpus/<target>/ (never into the repository). A finding leaves
# its input in $FUZZ_BUILD/artifacts/<target>/; once mended, copy it to
# fuzz/corpus/<target>/regressions/ so that every `make test` replays it. Exit status 1 when a
# target found something.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-table memo pack journal}
build=${FUZZ_BUILD:-$root/build-fuzz}
source=${FUZZ_SOURCE:-$root}
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi

cmake -S "$source" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DMEMOPACK_SANITIZE=ON -DMEMOPACK_FUZZ=ON \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
executables=()
for target in $targets; do executables+=("${target}_fuzz"); done
cmake --build "$build" --target "${executables[@]}"

# Longest input per target: a table with its descriptors and records, a memo file with a few
# long memos, a whole database, and a journal's damage with a foreign journal's bytes.
max_len() {
  case $1 in
    table) echo 8192 ;;
    memo) echo 16384 ;;
    journal) echo 4096 ;;
    *) echo 32768 ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
pids=()
for target in $targets; do
  executable=$(find "$build" -name "${target}_fuzz" -type f -perm -u+x | head -n 1)
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  # -malloc_limit_mb: no single allocation may approach what a hostile header could claim.
  "$executable" -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=64 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target/" \
    "$build/corpus/$target" "$root/fuzz/corpus/$target" >"$build/$target.log" 2>&1 &
  pids+=($!)
done

status=0
index=0
for target in $targets; do
  if wait "${pids[$index]}"; then result=clean; else result=FINDING; status=1; fi
  # libFuzzer's last words: "Done N runs in S second(s)", or the executions before a finding.
  done_line=$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$build/$target.log" | tail -n 1 || true)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$target.log" | tail -n 1)
  echo "$target: $result, ${done_line:-${runs:-?} executions} (log: $build/$target.log)"
  index=$((index + 1))
done
if [ "$status" -ne 0 ]; then
  echo "findings:"
  find "$build/artifacts" -type f
fi
exit "$status"
