#!/usr/bin/env bash
# File -> zorbel-print -> PCX pages -> zorbel -> restored file, byte for byte,
# in a scratch directory: blocks gathered over two runs, an inverted page read
# with -i, and a second reading of a page that replaces its fragments.
# Called as: bash run_end_to_end.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" 2>/dev/null && pwd)
zorbel=$build/zorbel
printer=$build/zorbel-print
for b in "$zorbel" "$printer"; do
  [ -x "$b" ] || { echo "FAIL: $b missing"; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Runs zorbel with no terminal (batch transcript) in the directory "$1".
run_in() {
  local dir=$1
  shift
  (cd "$dir" && "$zorbel" "$@" </dev/null >>transcript.txt 2>&1)
}

# A file over three pages, read in two runs: after the first run the missing
# blocks are listed and nothing is restored; the second run completes it.
head -c 50000 /dev/urandom >report.dat
"$printer" --payload 2000 --out pages report.dat >/dev/null || fail "zorbel-print failed"
pages=(pages-*.pcx)
((${#pages[@]} >= 2)) || fail "expected several pages, got ${#pages[@]}"
mkdir two_runs
run_in two_runs "$scratch/${pages[0]}"
[ $? -eq 2 ] || fail "first run: exit status not 2 (a file still incomplete)"
[ -e two_runs/report.dat ] && fail "restored before all blocks were read"
[ -e two_runs/report.inf ] || fail "no info file after the first run"
grep -qF "Es fehlen leider noch folgende Blöcke, bitte einscannen:" two_runs/transcript.txt ||
  fail "the missing blocks are not listed"
run_in two_runs "${pages[@]/#/$scratch/}"
cmp -s report.dat two_runs/report.dat || fail "two runs: restored file differs"
left=$(cd two_runs && ls | grep -v '^transcript.txt$' | grep -v '^report.dat$')
[ -z "$left" ] || fail "left behind after the join: $left"

# An inverted page: without -i no block, with -i the file.
head -c 3000 /dev/urandom >small.txt
"$printer" --invert --out inv small.txt >/dev/null || fail "zorbel-print --invert failed"
mkdir inverted
run_in inverted "$scratch/inv-1.pcx"
[ -e inverted/small.txt ] && fail "an inverted page read without -i"
grep -qF "Leider wurden diesmal keine gültigen Blöcke gefunden." inverted/transcript.txt ||
  fail "no advice text after a page without readable blocks"
run_in inverted -i "$scratch/inv-1.pcx"
cmp -s small.txt inverted/small.txt || fail "-i: restored file differs"

# The same page twice in one run: the second reading replaces the fragments,
# and the file is restored once.
mkdir twice
run_in twice "$scratch/inv-1.pcx" -i "$scratch/inv-1.pcx" "$scratch/inv-1.pcx"
cmp -s small.txt twice/small.txt || fail "page read twice: restored file differs"

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "end-to-end checks passed"
