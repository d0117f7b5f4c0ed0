#!/usr/bin/env bash
# Reads one corpus of pages with two zorbel binaries and compares what each
# does: the transcript (standard output and error), the exit status and every
# file left in the directory, byte for byte. Used to show that a change to
# the reader keeps what users see on pages of data blocks.
#
#   bash bench/corpus/compare.sh OLD_ZORBEL NEW_ZORBEL [TOOLS_DIR]
#
# TOOLS_DIR holds the zorbel-print and zorbel-scan that make the corpus
# (default: the folder of NEW_ZORBEL). The corpus: files of several sizes
# printed as PCX pages of data blocks (`--recovery 0`: pitch 15, dense,
# 300 and 600 dpi, a calibration block, inverted), each page read clean and
# through the scan simulator (turned, blurred, speckled, scratched, thinned,
# thickened, rescaled, inverted, several planes); every page in a run of its
# own, plain and with -e (questions answered no in batch mode), and each
# file's pages together in one run, so that the join is compared too.
# Pages with recovery blocks are compared apart (they may read better).
# The list of blocks and pages still to scan that zorbel writes to standard
# error at the end of a run (from "zorbel: Noch nicht wiederhergestellt:" on)
# is left out: binaries before it write none.
# A page on which no block is read gets one status line more, the likeliest
# cause of it, just before "Ende der Suche in ...": a run that differs by
# such lines alone, each on a page that read no block, is counted apart
# (NOTHING READ) and not as differing.
# Prints one line per differing case and a summary; status 1 when any case
# of data blocks differs.
set -uo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
tools=$(realpath "${3:-$(dirname "$new")}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
print="$tools/zorbel-print"
scan="$tools/zorbel-scan"

mkdir -p "$work/src" "$work/pages"
# Files: text, random bytes, a short one, one of a single byte. Both
# binaries read the same corpus, so random contents need no seed.
seq -f "Zeile %g: der Inhalt einer Datei auf Papier." 1 700 >"$work/src/notes.txt"
head -c 30000 /dev/urandom >"$work/src/random.bin"
printf x >"$work/src/tiny.dat"
for _ in $(seq 40); do echo 'int main(void) { return 0; }'; done >"$work/src/short.c"
head -c 150000 /dev/urandom >"$work/src/big.raw"

# name | print options
layouts=(
  "d15|--recovery 0"
  "dense|--recovery 0 --dense"
  "p300|--recovery 0 --dpi 300"
  "p600|--recovery 0 --dpi 600 --pitch 24"
  "cal|--recovery 0 --calibration"
  "inv|--recovery 0 --invert"
  "rec|"
)
# name | scan options (empty: the clean page itself)
damages=(
  "clean|"
  "rot3|--rotate 3 --seed 2"
  "rotm7|--rotate -7 --seed 3"
  "blur|--blur 1.2 --seed 4"
  "speck|--speckle 0.02 --seed 5"
  "speck4|--speckle 0.04 --seed 6"
  "scratch|--scratches 3 --scratch-width 3 --seed 7"
  "ink|--ink-scratches 2 --scratch-width 2 --seed 8"
  "thin|--dot-gain -1 --seed 9"
  "fat|--dot-gain 2 --seed 10"
  "r300|--to-dpi 300 --seed 11"
  "stretch|--stretch-x 0.02 --stretch-y -0.015 --seed 12"
  "planes|--planes 3 --seed 13"
  "mix|--rotate 2 --blur 0.8 --speckle 0.01 --to-dpi 300 --seed 14"
)

n=0
for l in "${layouts[@]}"; do
  lname=${l%%|*}; lopts=${l#*|}
  for f in notes.txt random.bin tiny.dat short.c big.raw; do
    [ "$lname" = dense ] || [ "$lname" = p600 ] || [ "$f" != big.raw ] || continue
    out="$work/pages/$lname-${f%%.*}"
    # shellcheck disable=SC2086
    "$print" $lopts --out "$out" "$work/src/$f" >/dev/null 2>&1 || { echo "print failed: $lname $f"; continue; }
  done
done
for page in "$work"/pages/*.pcx; do
  base=$(basename "$page" .pcx)
  for d in "${damages[@]}"; do
    dname=${d%%|*}; dopts=${d#*|}
    [ "$dname" = clean ] && continue
    # One damage in five for each page, by a rotation of the list: about 100
    # damaged pages besides the clean ones.
    n=$((n + 1))
    [ $((n % 5)) -eq 0 ] || continue
    # shellcheck disable=SC2086
    "$scan" $dopts "$page" "$work/pages/$base~$dname.pcx" >/dev/null 2>&1 || echo "scan failed: $base $dname"
  done
done

# run BIN DIR ARGS...: a batch run in DIR; transcript, status and files kept.
run() {
  local bin=$1 dir=$2; shift 2
  mkdir -p "$dir"
  (cd "$dir" && "$bin" "$@" </dev/null >.out 2>.err; echo $? >.status)
  sed -i '/^zorbel: Noch nicht wiederhergestellt:$/,$d' "$dir/.err"
}
# same DIR_A DIR_B: every file (names and bytes) equal.
same() { diff -r "$1" "$2" >/dev/null 2>&1; }

# The causes a page that read nothing is given (src/image/look_causes.cpp).
causes='^(Seite um etwa [0-9]+ Grad gedreht|Seite um 90 Grad gedreht|Seite steht auf dem Kopf|Bild wohl invertiert'
causes+='|Ungleiches Licht|Kontrast zu schwach|Aufl[^ ]*sung zu gering|Bild unscharf)'
# without_causes OUT: the transcript without each cause's line that stands
# just before the end of a page's search on which no block was read ("...
# gelesen und ok" since the page's name was shown); status 1 when a cause's
# line stands anywhere else.
without_causes() {
  awk -v causes="$causes" '
    function flush() { if (held != "") { print held; held = "" } }
    held != "" { if ($0 ~ /^Ende der Suche in / && !read) held = ""; else { bad = 1; flush() } }
    /^Scanner Datei: / { read = 0 }
    /gelesen und ok$/ { read = 1 }
    $0 ~ causes { held = $0; next }
    { print }
    END { flush(); exit bad }' "$1"
}
# same_but_causes DIR_A DIR_B: equal, but for cause lines in B as without_causes takes them out.
same_but_causes() {
  local a=$1 b=$2 stripped
  stripped=$(mktemp)
  without_causes "$b/.out" >"$stripped" || { rm -f "$stripped"; return 1; }
  cmp -s "$a/.out" "$stripped" || { rm -f "$stripped"; return 1; }
  rm -f "$stripped"
  diff -r -x .out "$a" "$b" >/dev/null 2>&1
}

cases=0 differ=0 rec_cases=0 rec_differ=0 nothing_read=0
compare() {  # compare NAME ARGS...
  local name=$1; shift
  run "$old" "$work/old/$name" "$@"
  run "$new" "$work/new/$name" "$@"
  local rec=0
  case "$name" in rec-*) rec=1 ;; esac
  if [ $rec -eq 1 ]; then rec_cases=$((rec_cases + 1)); else cases=$((cases + 1)); fi
  # Temporary names differ from run to run: scnXXXXXX files are left out.
  find "$work/old/$name" "$work/new/$name" -name 'scn??????' -delete
  if ! same "$work/old/$name" "$work/new/$name" && same_but_causes "$work/old/$name" "$work/new/$name"; then
    nothing_read=$((nothing_read + 1))
    echo "NOTHING READ: $name: $(grep -E "$causes" "$work/new/$name/.out" | sort -u | tr '\n' ' ')"
  elif ! same "$work/old/$name" "$work/new/$name"; then
    if [ $rec -eq 1 ]; then rec_differ=$((rec_differ + 1)); else differ=$((differ + 1)); fi
    echo "DIFFERS: $name ($*)"
    diff -r "$work/old/$name" "$work/new/$name" | head -20 | sed 's/^/  | /'
  fi
}

for page in "$work"/pages/*.pcx; do
  base=$(basename "$page" .pcx)
  i=""
  case "$base" in inv-*) i="-i" ;; esac
  compare "$base" $i "$page"
  # -e on damaged pages, where lines and blocks fail and questions come.
  case "$base" in *~*) compare "$base-e" $i -e "$page" ;; esac
done
# Each file's clean pages in one run, and its damaged ones in another.
for first in "$work"/pages/*-1.pcx; do
  stem=$(basename "$first" -1.pcx)
  i=""
  case "$stem" in inv-*) i="-i" ;; esac
  compare "$stem-all" $i "$work"/pages/"$stem"-[0-9]*.pcx
  ls "$work"/pages/"$stem"-*~*.pcx >/dev/null 2>&1 && compare "$stem-damaged" $i "$work"/pages/"$stem"-*~*.pcx
done

pages=$(ls "$work"/pages/*.pcx | wc -l)
echo "pages: $pages ($(ls "$work"/pages/*~*.pcx | wc -l) damaged)"
echo "runs of data-block pages: $cases, differing: $differ"
echo "runs that differ only by the status line of a page that read nothing: $nothing_read"
echo "runs of pages with recovery blocks: $rec_cases, differing: $rec_differ"
[ "$differ" -eq 0 ]
