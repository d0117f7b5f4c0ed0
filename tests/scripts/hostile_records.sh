#!/usr/bin/env bash
# Directories of line records made to hold the rebuild (tests/support/hostile.hpp,
# written by build/hostile_records), each swept by a run of zorbel without
# scans: the run tells what the file lacks, restores nothing, leaves every
# file as it was and ends with exit status 2; where the work ran out it says
# so. The CPU time of every run is shown with its commands (not checked:
# speed is measured, never asserted). Before the work was bounded, one
# recovery block claiming 65535 groups took 21-25 s a run, 24 records 27 s,
# 160 records 164 s.
# Called as: bash hostile_records.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/checks.sh"
build=$(cd "$1" && pwd)
zorbel=$build/zorbel
make=$build/hostile_records
need_programs "$zorbel"
[ -x "$make" ] || { echo "SKIP: $make not built"; exit 77; }
work=$(mktemp -d /tmp/zorbel-hostile.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# The state of a directory: every name with its bytes' checksum.
state() { (cd "$1" && for f in *; do printf '%s %s\n' "$f" "$(cksum <"$f")"; done); }

# case_ NAME CUT KIND ARGS...: makes directory NAME with `hostile_records KIND
# NAME ARGS` and sweeps it; CUT 1 when the run must say that the work ran out.
case_() {
  local name=$1 cut=$2
  shift 2
  "$make" "$1" "$name" "${@:2}" || { bad "$name: hostile_records $1 $name ${*:2}"; return; }
  local before files bytes
  before=$(state "$name")
  files=$(ls "$name" | wc -l)
  bytes=$(cat "$name"/* | wc -c)
  local TIMEFORMAT='%3U %3S' rc
  { time (cd "$name" && "$zorbel" </dev/null >../"$name".out 2>&1); } 2>"$name".time
  rc=$?
  [ "$rc" -eq 2 ] && ok || bad "$name: exit status $rc, wanted 2"
  [ "$(state "$name")" = "$before" ] && ok || bad "$name: the directory changed"
  has "$name".out "Es fehlen leider noch folgende"
  if [ "$cut" -eq 1 ]; then has "$name".out "Abgebrochen: zu viel Rechenarbeit"; else
    ! grep -q "Abgebrochen: zu viel Rechenarbeit" "$name".out && ok || bad "$name: cut short"
  fi
  printf '  %-9s %5d files %9d bytes  CPU %6.2f s  (hostile_records %s; cd %s; zorbel </dev/null)\n' "$name" \
    "$files" "$bytes" "$(awk '{print $1 + $2}' "$name".time)" "$1 $name ${*:2}" "$name"
}

echo "hostile_records: CPU time (user + sys) of a run over each directory"
case_ groups1 0 groups 1 0
case_ groups1p 0 groups 1 1
case_ groups8 0 groups 8 0
case_ groups8p 0 groups 8 1
case_ search24 1 search 24
case_ search160 1 search 160
case_ search256 1 search 256
case_ sets16 1 search 16 16
case_ printer48 1 search 48 1 2878
case_ largest24 1 search 24 1 65000
case_ tries48 1 tries 48
case_ infos100 1 infos 100

report hostile_records
