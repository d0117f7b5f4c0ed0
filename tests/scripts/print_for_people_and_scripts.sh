#!/usr/bin/env bash
# zorbel-print as a person at a terminal and a script in a pipe use it:
#  - clean pages read with no failed attempt but the end of each column, and
#    restore in a real terminal;
#  - the progress line on a terminal, while the pages are written, and gone
#    after; none in a pipe;
#  - standard input and output: a file piped in, a PDF or PBM pages piped out
#    and read back; refused where a terminal stands;
#  - the pages zorbel names to scan again are the pages whose labels hold
#    the missing blocks;
#  - the name a long file name becomes, on standard output and the label;
#  - a tiny file's statistics, and its page nearly free of ink.
# Called as: bash print_for_people_and_scripts.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/terminal.sh"
for tool in pdfinfo pdftotext; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done
terminal_setup print-people
build=$(cd "$1" 2>/dev/null && pwd)
print=$build/zorbel-print
for b in zorbel zorbel-print; do
  [ -x "$build/$b" ] || { echo "FAIL: $build/$b missing"; exit 1; }
done
cd "$scratch" || exit 1
count() { grep -c -- "$1" "$2"; }

terminal_shell || exit 1

# ------------------------------------------- clean pages: no failed attempt

head -c 40000 /dev/urandom >clean.dat
"$print" clean.dat >print.log || fail "zorbel-print clean.dat failed"
mkdir batch term
(cd batch && "$build/zorbel" ../clean-*.pcx >transcript.txt </dev/null)
cmp -s clean.dat batch/clean.dat || fail "batch mode did not restore clean.dat"
columns=$(count "Suche in Spalte " batch/transcript.txt)
[ "$(count "Bildrand" batch/transcript.txt)" = 0 ] || fail "a clean page made a border attempt"
[ "$(count "keine Datenfelder mehr" batch/transcript.txt)" = "$columns" ] ||
  fail "failed attempts other than one a column: $(grep -c . batch/transcript.txt) lines"
[ "$(count "^Block bei x=" batch/transcript.txt)" = "$(count " gelesen und ok$" batch/transcript.txt)" ] ||
  fail "a block met was not read"
at_terminal "cd term && $build/zorbel ../clean-*.pcx; cd .." 120
blocks=$(count " gelesen und ok$" batch/transcript.txt)
expect_cells 17 1 "║ $blocks Blöcke gelesen und ok"
cmp -s clean.dat term/clean.dat || fail "the terminal run did not restore clean.dat"

# ------------------------------------------------------------ progress line

# About a dozen pages: long enough for the line to show, at a terminal only,
# on one core (a PDF's pages are made one a core: on many cores the job would
# end before the screen is looked at).
head -c 220000 /dev/urandom >long.dat
# The end is told by a mark of its own: the screen may still show the last
# command's "rc=" before the terminal has cleared it.
t send-keys -t main "clear; taskset -c 0 $print --format pdf long.dat; echo long-rc=\$?" Enter
seen=""
for ((i = 0; i < 3000; i++)); do
  s=$(screen)
  line=$(grep -oE "zorbel-print: page [0-9]+ of [0-9]+, [0-9]+ of [0-9]+ blocks(, [0-9].* left)?" <<<"$s" | head -1)
  [ -n "$line" ] && [ -z "$seen" ] && seen=$line
  grep -qE "^long-rc=[0-9]" <<<"$s" && break
  sleep 0.05
done
[ -n "$seen" ] || fail "no progress line while the pages were written"
expect_cells 1 1 "blocks: "
screen | grep -q "zorbel-print: page" && fail "the progress line stayed after the job"
screen | grep -q "^wrote long.pdf" || fail "no summary after the progress line"
pages=$(pdfinfo long.pdf | sed -n 's/^Pages: *//p')
grep -qE "page [0-9]+ of $pages, " <<<"$seen" || fail "the progress line '$seen' does not count $pages pages"
# In a pipe, standard error carries no progress line.
"$print" --format pdf --force long.dat >pipe.out 2>pipe.err || fail "zorbel-print in a pipe failed"
[ ! -s pipe.err ] || fail "standard error of a pipe: $(head -c 200 pipe.err)"

# ------------------------------------------------ standard input and output

head -c 50000 /dev/urandom >piped.dat
"$print" --name piped.dat - --out - <piped.dat >piped.pdf 2>piped.err || fail "a pipe through zorbel-print failed"
[ "$(head -c 5 piped.pdf)" = "%PDF-" ] || fail "--out - wrote no PDF"
n=$(pdfinfo piped.pdf | sed -n 's/^Pages: *//p')
grep -qx "wrote $n pages to standard output" piped.err || fail "standard error: $(cat piped.err)"
grep -q "^blocks: " piped.err || fail "the summary did not go to standard error"
mkdir frompipe
(cd frompipe && "$build/zorbel" ../piped.pdf >transcript.txt </dev/null)
cmp -s piped.dat frompipe/piped.dat || fail "the piped PDF did not restore piped.dat"
# Without a name the blocks carry stdin, restored as "stdin." as any name without extension.
head -c 3000 /dev/urandom | tee anon.dat | "$print" - --out - >anon.pdf 2>anon.err || fail "an unnamed pipe failed"
grep -qx "stored as: stdin." anon.err || fail "the unnamed pipe's name: $(cat anon.err)"
mkdir anon
(cd anon && "$build/zorbel" ../anon.pdf >transcript.txt </dev/null)
cmp -s anon.dat anon/stdin. || fail "the unnamed pipe did not restore as stdin."
# PBM pages one after another, split as netpbm does, and read back.
"$print" --format pbm --recovery 0 --out - piped.dat >stream.pbm 2>/dev/null || fail "--format pbm --out - failed"
if command -v pnmsplit >/dev/null; then
  mkdir pbm
  pnmsplit stream.pbm pbm/page-%d.pbm 2>/dev/null || fail "pnmsplit refuses the PBM stream"
  (cd pbm && "$build/zorbel" page-*.pbm >transcript.txt </dev/null)
  cmp -s piped.dat pbm/piped.dat || fail "the PBM stream did not restore piped.dat"
fi
# Refused: PCX onto standard output, a terminal on either side.
"$print" --format pcx --out - piped.dat >/dev/null 2>err.txt && fail "PCX onto standard output was written"
grep -q "not PCX" err.txt || fail "PCX onto standard output: $(cat err.txt)"
at_terminal "$print --out - piped.dat" 30
screen | grep -q "standard output is a terminal" || fail "a PDF was written onto the terminal"
[ "$at_rc" = 1 ] || fail "a PDF onto the terminal did not end with status 1"
at_terminal "$print -" 30
screen | grep -q "standard input is a terminal" || fail "zorbel-print - waited for the terminal"

# -------------------------------- the pages to scan again are the labels' pages

# Four of eight pages lost: more than the recovery blocks give back.
head -c 150000 /dev/urandom >report.dat
"$print" --out rp report.dat >/dev/null || fail "zorbel-print report.dat failed"
"$print" --format pdf --out rp report.dat >/dev/null || fail "zorbel-print --format pdf report.dat failed"
total=$(pdfinfo rp.pdf | sed -n 's/^Pages: *//p')
((total >= 6)) || fail "report.dat should take six pages or more, not $total"
lost=" 2 3 5 6 "
kept=()
for ((k = 1; k <= total; k++)); do [[ $lost == *" $k "* ]] || kept+=("../rp-$k.pcx"); done
mkdir rescan
(cd rescan && "$build/zorbel" "${kept[@]}" >transcript.txt </dev/null)
named=$(sed -n 's/^ *Es genügt, \(die Seiten\|Seite\) \(.*\) neu einzuscannen\.$/\2/p' rescan/transcript.txt |
  tr -c '0-9\n' ' ')
[ -n "$named" ] || fail "zorbel named no page to scan again: $(tail -5 rescan/transcript.txt)"
for k in $named; do
  [[ $lost == *" $k "* ]] || fail "zorbel names page $k, which was read"
  pdftotext -f "$k" -l "$k" rp.pdf label.txt
  grep -q "page $k of $total" label.txt || fail "the label of page $k says: $(head -c 200 label.txt)"
done
# Every block zorbel lists as missing is on a lost page by the labels.
missing=$(sed -n '/Es fehlen leider noch folgende Blöcke/{n;p;}' rescan/transcript.txt)
for b in $missing; do
  [ "$b" -eq "$b" ] 2>/dev/null || continue
  on=""
  for k in $lost; do
    pdftotext -f "$k" -l "$k" rp.pdf label.txt
    range=$(grep -oE " blocks [0-9]+-[0-9]+ of" label.txt | head -1 | tr -c '0-9\n' ' ')
    read -r lo hi _ <<<"$range"
    [ -n "${lo:-}" ] && ((b >= lo && b <= hi)) && on=$k
  done
  [ -n "$on" ] || fail "missing block $b is on no lost page's label"
done

# ------------------------------------------------------------ a long name

seq 1 500 >"my long file name.text"
"$print" --format pdf --out long-name "my long file name.text" >out.txt 2>err.txt || fail "a long name failed"
grep -qx "stored as: my_long_.tex" out.txt || fail "standard output does not say the stored name: $(cat out.txt)"
grep -q "is stored as my_long_.tex" err.txt || fail "standard error lost the note: $(cat err.txt)"
pdftotext -f 1 -l 1 long-name.pdf label.txt
grep -q "my long file name.text (stored as my_long_.tex)" label.txt || fail "the label: $(head -c 200 label.txt)"
mkdir longname
(cd longname && "$build/zorbel" ../long-name.pdf >transcript.txt </dev/null)
cmp -s "my long file name.text" longname/my_long_.tex || fail "the long name was not restored as my_long_.tex"

# ------------------------------------------------------------ a tiny file

printf 'hello\n' >tiny.txt
"$print" --format pbm tiny.txt >out.txt || fail "zorbel-print tiny.txt failed"
grep -qx "this file: 6 bytes on 1 page" out.txt || fail "tiny statistics: $(cat out.txt)"
grep -qx "recovery blocks: 1 (1 a group, 1 group of up to 12 data blocks)" out.txt || fail "tiny groups: $(cat out.txt)"
grep -q "groups of up to" out.txt && fail "one group said in the plural"
# Its data block is as tall as its recovery block, and the lines past its
# block check are blank: no ink between its mark columns in the rows of the
# block's middle (the block stands at the top of the first column, rows 80
# to 690, its cells from x = 200 to 1120 on an A4 page at 400 dpi).
read -r w h < <(sed -n 2p tiny-1.pbm)
header=$(head -2 tiny-1.pbm | wc -c)
bpl=$(((w + 7) / 8))
ink=0
for ((y = 300; y < 600; y += 10)); do
  row=$(od -An -v -tu1 -j $((header + y * bpl + 300 / 8)) -N $((700 / 8)) tiny-1.pbm | tr -s ' ' '\n' | grep -vc '^0*$')
  ink=$((ink + row))
done
((ink == 0)) || fail "the tiny file's unused lines carry ink: $ink bytes"
# A full block there has ink in every one of those rows.
head -c 3000 /dev/urandom >full.dat
"$print" --format pbm --payload 3000 full.dat >/dev/null || fail "zorbel-print full.dat failed"
row=$(od -An -v -tu1 -j $((header + 600 * bpl + 700 / 8)) -N $((700 / 8)) full-1.pbm | tr -s ' ' '\n' | grep -vc '^0*$')
((row > 0)) || fail "a full block's cells show no ink where the tiny file's are blank"

if ((failures > 0)); then
  echo "last screen:"
  screen
  echo "$failures check(s) failed"
  exit 1
fi
echo "zorbel-print at a terminal and in pipes: checks passed"
