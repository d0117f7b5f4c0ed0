#!/usr/bin/env bash
# zorbel as a person at a terminal and a script in a pipe use it:
#  - at the terminal, clean pages of zorbel-print pause nowhere (the pauses
#    counted with strace), a damaged page pauses after each failed attempt;
#  - -q: no screen, no waiting, nothing on standard output, one line a file
#    on standard error; -v: the transcript; the note when the screen waits
#    for keys while standard output goes to a file;
#  - the progress line on a terminal, gone after the run; none in a pipe and
#    none over a transcript;
#  - -o DIR: every file of the store there, nothing beside the scans; a
#    directory that is missing; a scan from standard input, once a run;
#  - the pages and blocks still to scan, in full, on standard error after the
#    screen and the transcript, which stay as they were.
# Called as: bash reader_for_people_and_scripts.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/terminal.sh"
terminal_setup reader-people
build=$(cd "$1" 2>/dev/null && pwd)
zorbel=$build/zorbel
print=$build/zorbel-print
for b in zorbel zorbel-print zorbel-scan; do
  [ -x "$build/$b" ] || { echo "FAIL: $build/$b missing"; exit 1; }
done
cd "$scratch" || exit 1
count() { grep -c -- "$1" "$2"; }
tab=$'\t'

terminal_shell || exit 1

# ---------------------------------------------- the pause where it helps

# Three pages of 21, 21 and 19 blocks.
head -c 60000 /dev/urandom >clean.dat
"$print" clean.dat >/dev/null || fail "zorbel-print clean.dat failed"
head -c 3000 /dev/urandom >small.dat
"$print" --recovery 0 small.dat >/dev/null || fail "zorbel-print small.dat failed"
# Ink across the page: some attempts fail, the file still reads.
"$build/zorbel-scan" --ink-scratches 2 --scratch-width 4 --seed 5 small-1.pcx damaged.pcx >/dev/null ||
  fail "zorbel-scan failed"
mkdir batch
(cd batch && "$zorbel" ../damaged.pcx >transcript.txt </dev/null)
# Every failed attempt pauses at a terminal but the one that ends a column
# on a page where a block was read: an empty column before the page's first
# block keeps that pause too.
failed=$(count "ignoriert$" batch/transcript.txt)
((failed >= 1)) || fail "the damaged page made no failed attempt"
empty_columns=$(awk '/^Scanner Datei: /{page_ok = 0} /^Suche in Spalte /{c += n && !page_ok; n = 1}
  / gelesen und ok$/{page_ok = 1} /^Ende der Suche/{c += n && !page_ok; n = 0} END{print c}' batch/transcript.txt)
failed=$((failed + empty_columns))
if strace -f -qq -o /dev/null true 2>/dev/null; then
  # con_pause is the program's only sleep: each call one pause of 700 ms.
  pauses() { grep -c "nanosleep(" "$1"; }
  mkdir term-clean term-damaged
  at_terminal "cd term-clean && strace -f -qq -e trace=nanosleep,clock_nanosleep -o ../clean.trace $zorbel ../clean-*.pcx; cd .." 120
  cmp -s clean.dat term-clean/clean.dat || fail "the terminal run did not restore clean.dat"
  [ "$(pauses clean.trace)" = 0 ] || fail "clean pages paused $(pauses clean.trace) times at the terminal"
  at_terminal "cd term-damaged && strace -f -qq -e trace=nanosleep,clock_nanosleep -o ../damaged.trace $zorbel ../damaged.pcx; cd .." 60
  cmp -s small.dat term-damaged/small.dat || fail "the terminal run did not restore small.dat"
  [ "$(pauses damaged.trace)" = "$failed" ] ||
    fail "a damaged page paused $(pauses damaged.trace) times for $failed failed attempts"
else
  echo "strace does not run here: the pauses are not counted"
fi

# ------------------------------------------------------- -q, -v, the note

mkdir quiet
(cd quiet && "$zorbel" -q ../clean-*.pcx >out.txt 2>err.txt)
rc=$?
[ "$rc" = 0 ] || fail "-q: status $rc"
[ ! -s quiet/out.txt ] || fail "-q wrote to standard output: $(head -c 200 quiet/out.txt)"
[ "$(cat quiet/err.txt)" = "clean.dat${tab}restored${tab}-${tab}-${tab}clean.dat" ] ||
  fail "-q: standard error: $(cat quiet/err.txt)"
cmp -s clean.dat quiet/clean.dat || fail "-q did not restore clean.dat"
# -v: the transcript, as without a terminal, byte for byte.
mkdir verbose
(cd verbose && "$zorbel" -q -v ../clean-*.pcx >out.txt 2>err.txt)
mkdir plain
(cd plain && "$zorbel" ../clean-*.pcx >out.txt 2>err.txt </dev/null)
cmp -s verbose/out.txt plain/out.txt || fail "-q -v: the transcript is not batch mode's"
cmp -s verbose/err.txt quiet/err.txt || fail "-q -v: standard error is not -q's"
[ ! -s plain/err.txt ] || fail "batch mode, every file restored, wrote to standard error: $(cat plain/err.txt)"
# At the terminal: no frame, no box, no waiting, even with -e and nothing to read.
at_terminal "$zorbel -q -e missing.pcx" 20
screen | grep -q "VORTALIN" && fail "-q drew the screen"
screen | grep -q "MELDUNG" && fail "-q showed a box"
[ "$at_rc" = 4 ] || fail "-q with nothing found: status $at_rc"
# Without screen and transcript a refused scan is still named, on standard error.
echo "no scan" >notes.txt
"$zorbel" -q notes.txt >quiet/refused.out 2>quiet/refused.err && fail "-q with a text file: status 0"
[ ! -s quiet/refused.out ] || fail "-q, a refused scan: standard output: $(cat quiet/refused.out)"
grep -q "^zorbel: .*notes.txt wird nicht verwendet" quiet/refused.err ||
  fail "-q does not say which scan it refused: $(cat quiet/refused.err)"
at_terminal "cd verbose && $zorbel -v ../small-1.pcx; cd .." 30
screen | grep -q "^Ende der Suche in ../small-1.pcx" || fail "-v at the terminal shows no transcript"
screen | grep -q "VORTALIN" && fail "-v drew the screen"
# The screen at the terminal, standard output to a file: said once where it stays.
mkdir logged
at_terminal "cd logged && $zorbel ../small-1.pcx >log 2>err; cd .." 30
[ "$(count "zorbel -q" logged/err)" = 1 ] || fail "no note in the log of standard error: $(cat logged/err)"
[ "$(head -c 7 logged/err)" = "zorbel:" ] || fail "the note does not come first"
at_terminal "cd logged && $zorbel ../small-1.pcx >log; cd .." 30
screen | grep -q "^zorbel: ohne Warten: zorbel -q" || fail "the note does not follow the screen at the terminal"
(cd logged && "$zorbel" ../small-1.pcx >log 2>err </dev/null)
[ ! -s logged/err ] || fail "the note without a terminal: $(cat logged/err)"

# ------------------------------------------------------------ progress line

head -c 220000 /dev/urandom >long.dat
"$print" --format pdf long.dat >/dev/null || fail "zorbel-print long.dat failed"
pages=$(sed -n 's/^Pages: *//p' <(pdfinfo long.pdf 2>/dev/null))
mkdir progress
# What reaches the terminal, escapes and carriage returns included.
t pipe-pane -t main -o "cat >>'$scratch/pane.log'"
t send-keys -t main "clear; cd progress && $zorbel -q ../long.pdf; echo progress-rc=\$?; cd .." Enter
seen=""
for ((i = 0; i < 3000; i++)); do
  s=$(screen)
  line=$(grep -oE "zorbel: Seite [0-9]+ von [0-9]+, [0-9]+ Blöcke? gelesen, [0-9]+ Dateie?n? vollständig(, noch .*)?" <<<"$s" | head -1)
  [ -n "$line" ] && [ -z "$seen" ] && seen=$line
  grep -qE "^progress-rc=[0-9]" <<<"$s" && break
  sleep 0.05
done
[ -n "$seen" ] || fail "no progress line while the pages were read"
screen | grep -q "zorbel: Seite" && fail "the progress line stayed after the run"
screen | grep -q "^long.dat${tab}restored" || screen | grep -q "^long.dat *restored" ||
  fail "no summary after the progress line"
[ -z "$pages" ] || grep -qE "von $pages," <<<"$seen" || fail "the progress line '$seen' does not count $pages pages"
cmp -s long.dat progress/long.dat || fail "-q did not restore long.dat"
t pipe-pane -t main
grep -qa $'\rzorbel: Seite 1 von ' pane.log || fail "the progress line was not drawn from the line's start"
grep -qa $'\r\e\\[K' pane.log || fail "the progress line was not cleared"
# In a pipe, and under a transcript at the terminal, there is none.
mkdir piped
(cd piped && "$zorbel" -q ../long.pdf >out.txt 2>err.txt)
grep -q "Seite" piped/err.txt && fail "a progress line in a pipe"
grep -q $'\r' piped/err.txt && fail "a carriage return in a pipe's standard error"
: >pane.log
t pipe-pane -t main -o "cat >>'$scratch/pane.log'"
at_terminal "cd piped && $zorbel ../small-1.pcx </dev/null; cd .." 30
t pipe-pane -t main
grep -qa "Ende der Suche in ../small-1.pcx" pane.log || fail "the transcript did not reach the terminal"
grep -qa "zorbel: Seite" pane.log && fail "a progress line under the transcript"
# The transcript to a file, standard error the terminal: the line is there.
: >pane.log
t pipe-pane -t main -o "cat >>'$scratch/pane.log'"
at_terminal "cd piped && $zorbel ../small-1.pcx </dev/null >log.txt; cd .." 30
t pipe-pane -t main
grep -qa "zorbel: Seite 1 von 1, " pane.log || fail "no progress line beside a transcript to a file"
grep -q "Seite" piped/log.txt && fail "the progress line in the transcript"

# ------------------------------------------------ -o DIR and standard input

mkdir scans work
cp clean-*.pcx scans/
(cd scans && "$zorbel" -q -o ../work/out clean-*.pcx >/dev/null 2>err.txt)
rc=$?
[ "$rc" = 1 ] || fail "-o of a missing directory: status $rc"
grep -q "^zorbel: Fehler: Das Verzeichnis ../work/out gibt es nicht" scans/err.txt ||
  fail "-o of a missing directory: $(cat scans/err.txt)"
mkdir work/out
before=$(cd scans && ls | sort | tr '\n' ' ')
(cd scans && "$zorbel" -q -o ../work/out clean-1.pcx >/dev/null 2>/dev/null)
[ "$(cd scans && ls | sort | tr '\n' ' ')" = "$before" ] || fail "-o: files beside the scans"
[ -e work/out/clean.inf ] || fail "-o: no info file in the directory"
(cd scans && "$zorbel" -q -C ../work/out clean-*.pcx >/dev/null 2>err.txt)
cmp -s clean.dat work/out/clean.dat || fail "-C did not restore clean.dat in the directory"
[ "$(ls work/out)" = "clean.dat" ] || fail "-o left behind: $(ls work/out)"
[ "$(cd scans && ls | sort | tr '\n' ' ')" = "$before" ] || fail "-C: files beside the scans"
# Standard input: a pipe, and a file.
mkdir stdin-pipe stdin-file
cat long.pdf | (cd stdin-pipe && "$zorbel" -q - 2>err.txt)
cmp -s long.dat stdin-pipe/long.dat || fail "a PDF through a pipe did not restore long.dat"
(cd stdin-file && "$zorbel" -q -v - <../small-1.pcx >out.txt 2>err.txt)
cmp -s small.dat stdin-file/small.dat || fail "a PCX as standard input did not restore small.dat"
grep -q "^Ende der Suche in /dev/stdin" stdin-file/out.txt || fail "standard input is not named /dev/stdin"
("$zorbel" -q - - <small-1.pcx >/dev/null 2>err.txt)
rc=$?
[ "$rc" = 1 ] && grep -q "kann nur einmal gelesen werden" err.txt || fail "standard input twice: status $rc, $(cat err.txt)"
at_terminal "$zorbel -q -" 20
screen | grep -q "ein Terminal, kein Bild" || fail "standard input at the terminal was not refused"
[ "$at_rc" = 1 ] || fail "standard input at the terminal: status $at_rc"

# -------------------------------- the pages to scan again, in full, at the end

# Three pages of ten read, with recovery blocks: the screen's advice and the
# list on standard error name the same pages; the transcript stays batch mode's.
head -c 220000 /dev/urandom >report.dat
"$print" --out rp report.dat >/dev/null || fail "zorbel-print report.dat failed"
mkdir rescan
(cd rescan && "$zorbel" ../rp-1.pcx ../rp-4.pcx ../rp-7.pcx ../rp-8.pcx >transcript.txt 2>err.txt </dev/null)
rc=$?
[ "$rc" = 2 ] || fail "an incomplete file: status $rc"
advice=$(sed -n 's/^ *Es genügt, \(die Seiten\|Seite\) \(.*\) neu einzuscannen\.$/\2/p' rescan/transcript.txt |
  tr -c '0-9\n' ' ' | xargs)
listed=$(sed -n 's/^zorbel: *bitte neu einscannen: Seiten\? //p' rescan/err.txt)
expanded=$(tr ',' '\n' <<<"$listed" | while read -r r; do
  [ -z "$r" ] && continue
  if [[ $r == *-* ]]; then seq "${r%-*}" "${r#*-}"; else echo "$r"; fi
done | xargs)
[ -n "$advice" ] && [ "$advice" = "$expanded" ] || fail "the screen advises pages '$advice', the list '$listed'"
head -1 rescan/err.txt | grep -qx "zorbel: Noch nicht wiederhergestellt:" || fail "standard error: $(cat rescan/err.txt)"
(cd rescan && "$zorbel" -q >/dev/null 2>summary.txt </dev/null)
IFS=$'\t' read -r name state missing spages path < <(grep "$tab" rescan/summary.txt)
[ "$name $state $path" = "report.dat incomplete -" ] || fail "-q summary: $(cat rescan/summary.txt)"
[ "$spages" = "$(tr -d ' ' <<<"$listed")" ] || fail "-q names pages '$spages', the list '$listed'"
# At the terminal: the screen's rows as they were, the list below them once
# a key has closed the list on the screen.
mkdir rescan-term
t send-keys -t main "clear; cd rescan-term && $zorbel ../rp-1.pcx ../rp-4.pcx ../rp-7.pcx ../rp-8.pcx; echo rescan-rc=\$?; cd .." Enter
wait_for "Bitte Taste drücken" 120
screen | grep -q "zorbel: Noch nicht" && fail "the list on standard error came before the key"
t send-keys -t main x
wait_for "rescan-rc=2" 30
screen | grep -q "Es genügt, die Seiten" || fail "the screen's advice is gone"
screen | grep -q "^zorbel:     bitte neu einscannen: Seiten $listed" || fail "no full list below the screen"
# A file printed without recovery blocks, one page of many read: the screen's
# list stops at "usw.", the list on standard error names every missing block.
head -c 600000 /dev/urandom >many.dat
"$print" --recovery 0 --out many many.dat >/dev/null || fail "zorbel-print many.dat failed"
total=$(ls many-*.pcx | wc -l)
mkdir many
(cd many && "$zorbel" ../many-1.pcx >transcript.txt 2>err.txt </dev/null)
grep -q "usw. \.\.\." many/transcript.txt || fail "the transcript's list does not stop at usw."
blocks=$(sed -n 's/^Gefunden Datei many.dat Größe: [0-9]* Bytes, Blocks=\([0-9]*\)$/\1/p' many/transcript.txt)
first=$(grep -c "^Block bei x=" many/transcript.txt)
grep -qx "zorbel:   many.dat: es fehlen die Blöcke $((first + 1))-$blocks" many/err.txt ||
  fail "the list of $blocks blocks ($total pages): $(cat many/err.txt)"
grep -q "Seite" many/err.txt && fail "pages named for a file whose layout is not known"

if ((failures > 0)); then
  echo "last screen:"
  screen
  echo "$failures check(s) failed"
  exit 1
fi
echo "zorbel at a terminal and in pipes: checks passed"
