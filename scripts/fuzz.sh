#!/usr/bin/env bash
# Runs each fuzz target for SECONDS (default 60) on the corpus in tests/fuzz/corpus, with the targets
# built in build-fuzz (clang, libFuzzer, ASan and UBSan). Inputs found new go to build-fuzz/corpus,
# never into the repository; an input that fails a check is kept as build-fuzz/artifacts/<target>-*,
# and the script fails. Add such an input as a case to the test it belongs to.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# The corpus in the repository holds the examples, the translation tests' lines and what earlier long
# runs found new; after a long run, add its finds with
#   build-fuzz/tests/fuzz/<target> -merge=1 tests/fuzz/corpus/<name> build-fuzz/corpus/<name>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(cue_line_fuzz convert_file_fuzz)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVALE_FUZZ=ON -DQUORVALE_TESTS=OFF >/dev/null
cmake --build build-fuzz --target "${targets[@]}"

# The whole-file target writes a file per run: in memory (tmpfs) it runs ten times as fast.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm

mkdir -p build-fuzz/artifacts
status=0
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  mkdir -p "build-fuzz/corpus/$name"
  log="build-fuzz/artifacts/$target.log"
  echo "-- $target, $seconds s"
  # -rss_limit_mb: an input that makes memory grow without end is a finding too.
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 \
    -dict="tests/fuzz/$name.dict" -artifact_prefix="build-fuzz/artifacts/$target-" \
    "build-fuzz/corpus/$name" "tests/fuzz/corpus/$name" >"$log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$log"
  else
    tail -n 40 "$log"
    echo "fuzz: $target found a failing input (build-fuzz/artifacts, log in $log)" >&2
    status=1
  fi
done
exit $status
