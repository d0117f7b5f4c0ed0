#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given), with extra CMake options after it.
# Warnings are errors here, and the tests and benchmarks are built (a folder
# that scripts/example.sh configured for the programs alone gets them back).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}; shift || true
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORBEL_WERROR=ON -DZORBEL_TESTS=ON -DZORBEL_BENCH=ON \
  "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
