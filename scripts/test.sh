#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the whole suite
# again under the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
(cd build && ctest --output-on-failure -j "$(nproc)")
bash scripts/build.sh build-asan -DZORBEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
supp=$PWD/tests/lsan.supp  # leaks of system libraries that are no fault of ours
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$supp" UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$(nproc)")
bash scripts/fuzz.sh 60
