#!/usr/bin/env bash
# Builds zorbel and reads the bundled example pages back: the restored file
# must equal examples/about.txt byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh
bash scripts/build.sh build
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
