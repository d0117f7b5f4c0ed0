#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the whole suite
# again under the address and undefined-behaviour sanitizers (a Debug build at
# -O1, without the benchmarks, which measure nothing there), then the fuzz
# targets for a minute each, two at a time. Each step prints its time.
set -euo pipefail
cd "$(dirname "$0")/.."
supp=$PWD/tests/lsan.supp  # leaks of system libraries that are no fault of ours

# step NAME COMMAND...: runs the command, then prints how long it took.
step() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "test: $name took $((SECONDS - start)) s"
}
# CTest starts the heaviest tests first (tests/costs.cmake).
run_ctest() { (cd "$1" && shift && env "$@" ctest --output-on-failure -j "$(nproc)"); }

step setup bash scripts/setup.sh
step build bash scripts/build.sh build
step ctest run_ctest build
step "sanitizer build" bash scripts/build.sh build-asan -DZORBEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DZORBEL_BENCH=OFF
step "sanitizer ctest" run_ctest build-asan ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$supp" \
  UBSAN_OPTIONS=print_stacktrace=1
step fuzz bash scripts/fuzz.sh 60
