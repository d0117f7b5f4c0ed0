#!/usr/bin/env bash
# Several runs of zorbel at once in one directory (a second scanner, a script
# started twice): each file is restored once, byte for byte, and nothing is
# left beside it: no fragment, no info file, no temporary file.
# Called as: bash concurrent_runs.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/checks.sh"
build=$(cd "$1" && pwd)
zorbel=$build/zorbel
printer=$build/zorbel-print
need_programs "$zorbel" "$printer"
work=$(mktemp -d /tmp/zorbel-concurrent.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# Two files over several pages, their blocks on every page in turn.
head -c 40000 /dev/urandom >one.dat
head -c 25000 /dev/urandom >two.dat
"$printer" --payload 1500 --out one one.dat >/dev/null || { echo "FAIL: zorbel-print one.dat"; exit 1; }
"$printer" --payload 1500 --out two two.dat >/dev/null || { echo "FAIL: zorbel-print two.dat"; exit 1; }
pages=("$work"/one-*.pcx "$work"/two-*.pcx)

runs=3
for trial in 1 2 3 4 5; do
  dir=$work/trial$trial
  mkdir "$dir" "$work/logs$trial"
  pids=()
  for r in $(seq "$runs"); do
    # Every run gets every page, in its own order, so the runs overlap at
    # every step: storing blocks, the sweep and the join.
    order=("${pages[@]}")
    if ((r % 2 == 0)); then order=($(printf '%s\n' "${pages[@]}" | sort -r)); fi
    (cd "$dir" && exec "$zorbel" "${order[@]}" </dev/null >"$work/logs$trial/run$r.txt" 2>&1) &
    pids+=($!)
  done
  for r in $(seq "$runs"); do
    wait "${pids[$((r - 1))]}"
    rc=$?
    [ "$rc" -eq 0 ] && ok || bad "trial $trial run $r: exit status $rc"
  done
  left=$(cd "$dir" && ls -A | grep -v -x -e one.dat -e two.dat | tr '\n' ' ')
  [ -z "$left" ] && ok || bad "trial $trial: left behind: $left"
  for f in one.dat two.dat; do
    cmp -s "$f" "$dir/$f" && ok || bad "trial $trial: $f not restored byte for byte"
    n=$(cat "$work/logs$trial"/run*.txt | grep -c -F "Ok Datei $f wird generiert.")
    [ "$n" -eq 1 ] && ok || bad "trial $trial: $f restored $n times"
  done
done

report concurrent_runs
