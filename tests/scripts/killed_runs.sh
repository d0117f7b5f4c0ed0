#!/usr/bin/env bash
# Runs of zorbel killed at any moment (kill -9: no handler runs, no file is
# closed in order) leave nothing a later run does not clear: the later run
# restores the file, byte for byte, and afterwards the directory holds the
# restored file alone. No temporary file, record or info file stays behind.
# A later run comes a while after the kill; the files the killed run left
# are dated back a minute to stand for that.
# Called as: bash killed_runs.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/checks.sh"
build=$(cd "$1" && pwd)
zorbel=$build/zorbel
printer=$build/zorbel-print
need_programs "$zorbel" "$printer"
work=$(mktemp -d /tmp/zorbel-killed.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# A file printed with recovery blocks (records are written and removed),
# one page left out so that the sweep rebuilds its blocks.
head -c 40000 /dev/urandom >data.bin
"$printer" --out page data.bin >/dev/null || { echo "FAIL: zorbel-print"; exit 1; }
pages=("$work"/page-*.pcx)
((${#pages[@]} >= 3)) || { echo "FAIL: expected several pages, got ${#pages[@]}"; exit 1; }
some=("${pages[@]:1}")

trial=0
for delay in 0.01 0.03 0.06 0.1 0.15 0.2 0.3 0.45 0.6 0.8 1.0 1.3; do
  trial=$((trial + 1))
  dir=$work/trial$trial
  mkdir "$dir"
  # Killed while reading, storing or joining; then once more in the sweep
  # of a run without scans, over whatever the first one left.
  (cd "$dir" && exec "$zorbel" "${pages[0]}" "${some[@]}" </dev/null >/dev/null 2>&1) &
  pid=$!
  sleep "$delay"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  (cd "$dir" && exec "$zorbel" </dev/null >/dev/null 2>&1) &
  pid=$!
  sleep 0.02
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  (cd "$dir" && touch -h -d '-1 minute' ./* 2>/dev/null)
  (cd "$dir" && exec "$zorbel" "${some[@]}" </dev/null >"$work/later$trial.txt" 2>&1)
  rc=$?
  [ "$rc" -eq 0 ] && ok || { bad "trial $trial (kill after ${delay}s): later run exit status $rc"; sed 's/^/  | /' "$work/later$trial.txt"; }
  cmp -s data.bin "$dir/data.bin" && ok || bad "trial $trial: data.bin not restored byte for byte"
  left=$(cd "$dir" && ls -A | grep -v -x data.bin | tr '\n' ' ')
  [ -z "$left" ] && ok || { bad "trial $trial (kill after ${delay}s): left behind: $left"; sed 's/^/  | /' "$work/later$trial.txt"; }
done

report killed_runs
