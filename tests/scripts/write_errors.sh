#!/usr/bin/env bash
# Writes that fail as signals would have it: standard output into a pipe that
# closes (zorbel *.pcx | head) and the file size limit (ulimit -f). The run
# takes them as write errors: a closed screen output loses only the screen,
# the file is still restored; a file that cannot grow ends the run with the
# box of a full disk and exit status 1, and keeps every stored block.
# Called as: bash write_errors.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/checks.sh"
build=$(cd "$1" && pwd)
zorbel=$build/zorbel
printer=$build/zorbel-print
need_programs "$zorbel" "$printer"
work=$(mktemp -d /tmp/zorbel-write-errors.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

head -c 30000 /dev/urandom >data.bin
"$printer" --payload 2000 --out page data.bin >/dev/null || { echo "FAIL: zorbel-print"; exit 1; }
pages=("$work"/page-*.pcx)
# What a directory holds besides the given names.
others() { (cd "$1" && ls -A | grep -v -x "${@:2}" | tr '\n' ' '); }

# Standard output closes after 100 bytes: the run goes on and restores the file.
mkdir piped
(cd piped && "$zorbel" "${pages[@]}" </dev/null 2>/dev/null | head -c 100 >/dev/null; echo "${PIPESTATUS[0]}" >../piped.rc)
rc=$(cat piped.rc)
[ "$rc" -eq 0 ] && ok || bad "closed pipe: exit status $rc"
cmp -s data.bin piped/data.bin && ok || bad "closed pipe: data.bin not restored"
left=$(others piped -e data.bin)
[ -z "$left" ] && ok || bad "closed pipe: left behind: $left"

# The restored file cannot grow past 10 KiB (a fragment can): every block is
# stored, the join ends with the full-disk box and status 1, and every
# fragment, the recovery blocks' records, the info file and nothing else
# stay. A run without the limit then restores the file.
mkdir limited
(cd limited && ulimit -f 10 && exec "$zorbel" "${pages[@]}" </dev/null >../limited.txt 2>&1)
rc=$?
[ "$rc" -eq 1 ] && ok || bad "file size limit at the join: exit status $rc"
has limited.txt "MELDUNG: FEHLER: kein Platz mehr vorhanden, muß abgebrochen werden"
[ ! -e limited/data.bin ] && ok || bad "file size limit at the join: a partial data.bin"
left=$(others limited -e data.inf -e 'data\.[0-9]*' -e 'data\.[0-9]*\.rcvr')
[ -z "$left" ] && ok || bad "file size limit at the join: left behind: $left"
n=$(cd limited && ls | grep -c -x 'data\.[0-9]*')
[ "$n" -eq 15 ] && ok || bad "file size limit at the join: $n fragments, wanted 15"
(cd limited && exec "$zorbel" </dev/null >../limited2.txt 2>&1) && ok || bad "join without the limit failed"
cmp -s data.bin limited/data.bin && ok || bad "join without the limit: data.bin not restored"

# Not even a fragment fits: the first block ends the run with the same box,
# and nothing is left, not even a part of a payload.
mkdir tiny
(cd tiny && ulimit -f 1 && exec "$zorbel" "${pages[@]}" </dev/null >../tiny.txt 2>&1)
rc=$?
[ "$rc" -eq 1 ] && ok || bad "file size limit at a fragment: exit status $rc"
has tiny.txt "MELDUNG: FEHLER: kein Platz mehr vorhanden, muß abgebrochen werden"
left=$(others tiny -e '')
[ -z "$left" ] && ok || bad "file size limit at a fragment: left behind: $left"

report write_errors
