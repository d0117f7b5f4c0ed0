#!/usr/bin/env bash
# Builds zorbel and reads the bundled example pages back: the restored file
# must equal examples/about.txt byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh --programs
# The four programs only: no tests or benchmarks (scripts/test.sh builds those
# into the same folder), so the packages for them are not needed here.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORBEL_TESTS=OFF -DZORBEL_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target zorbel zorbel-print zorbel-scan zorbel-inspect
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp examples/*.pcx "$scratch/"
cd "$scratch"
# Batch mode: no terminal on standard input and output, a plain transcript.
if ! "$root/build/zorbel" ./*.pcx </dev/null >transcript.txt 2>&1; then
  cat transcript.txt
  echo "example: zorbel failed" >&2
  exit 1
fi
if cmp -s about.txt "$root/examples/about.txt"; then
  pages=$(ls ./*.pcx | wc -l)
  echo "example: about.txt restored from $pages page(s), equal to examples/about.txt"
else
  cat transcript.txt
  echo "example: the restored about.txt is missing or differs from examples/about.txt" >&2
  exit 1
fi
