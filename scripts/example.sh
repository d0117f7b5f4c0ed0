#!/usr/bin/env bash
# Builds zorbel and reads the bundled example scans back (a PCX page and a
# grayscale PNG scan): each restored file must equal examples/about.txt byte
# for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh --programs
# The four programs and the library, no tests or benchmarks (scripts/test.sh
# builds those into the same folder), so the packages for them are not needed
# here; `cmake --install build` works after it.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORBEL_TESTS=OFF -DZORBEL_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Each scan in a directory of its own: the PCX page as zorbel-print writes
# it, then the same page as a scanner saves it (a grayscale PNG, turned a
# little), read through the front end.
for scan in about-1.pcx about-scan.png; do
  dir="$scratch/${scan%.*}"
  mkdir "$dir"
  # Batch mode: no terminal on standard input and output, a plain transcript.
  if ! (cd "$dir" && "$root/build/zorbel" "$root/examples/$scan" </dev/null >transcript.txt 2>&1); then
    cat "$dir/transcript.txt"
    echo "example: zorbel failed on $scan" >&2
    exit 1
  fi
  if cmp -s "$dir/about.txt" "$root/examples/about.txt"; then
    echo "example: about.txt restored from $scan, equal to examples/about.txt"
  else
    cat "$dir/transcript.txt"
    echo "example: the about.txt restored from $scan is missing or differs from examples/about.txt" >&2
    exit 1
  fi
done
