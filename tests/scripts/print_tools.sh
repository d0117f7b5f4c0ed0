#!/usr/bin/env bash
# zorbel-print and zorbel-scan from the command line: pages written, the
# summary, names carried, errors with status 1, the input never overwritten,
# and scans that other programs can read.
# Called as: bash print_tools.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/checks.sh"
build=$(cd "$1" && pwd)
print=$build/zorbel-print
scan=$build/zorbel-scan
work=$(mktemp -d /tmp/zorbel-print-tools.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

same() { if cmp -s "$1" "$2"; then ok; else bad "$1 and $2 differ"; fi; }
exists() { if [ -s "$1" ]; then ok; else bad "$1 was not written"; fi; }
absent() { if [ ! -e "$1" ]; then ok; else bad "$1 should not exist"; fi; }

seq 1 2000 >notes.txt  # 8893 bytes
size=$(wc -c <notes.txt)

# ---------------------------------------------------------------- zorbel-print

# The defaults print recovery blocks after the data blocks.
expect 0 "print with defaults" -- "$print" notes.txt
exists notes-1.pcx
has out.txt "^blocks: [0-9]"
has out.txt "^recovery blocks: [0-9]* ([0-9]* a group, [0-9]* groups of up to 12 data blocks)"
has out.txt "^payload bytes per block: [0-9]"
has out.txt "^payload bytes per page: [0-9]"
has out.txt "^wrote notes-1.pcx$"
pages=$(sed -n 's/^pages: //p' out.txt)
[ -n "$pages" ] && [ -s "notes-$pages.pcx" ] && [ ! -e "notes-$((pages + 1)).pcx" ] && ok ||
  bad "notes-N.pcx files do not match 'pages: $pages'"
[ "$(first_bytes notes-1.pcx 4)" = "0a050101" ] && ok || bad "notes-1.pcx has no 1-bit run-length PCX header"
[ ! -s err.txt ] && ok || bad "a carried name gave a note: $(cat err.txt)"

# Without them, the data blocks alone: the file fits one page.
expect 0 "print with --recovery 0" -- "$print" --recovery 0 --out plain notes.txt
exists plain-1.pcx
absent plain-2.pcx
has out.txt "^blocks: [0-9]"
has out.txt "^pages: 1$"
grep -q "^recovery blocks" out.txt && bad "--recovery 0 printed recovery blocks: $(cat out.txt)" || ok

# Blocks follow the payload per block; pages follow the blocks.
expect 0 "print with --payload 500" -- "$print" --payload 500 --out small notes.txt
has out.txt "^blocks: $(((size + 499) / 500))$"
has out.txt "^payload bytes per block: 500$"
pages=$(sed -n 's/^pages: //p' out.txt)
[ -n "$pages" ] && [ -s "small-$pages.pcx" ] && [ ! -e "small-$((pages + 1)).pcx" ] && ok ||
  bad "small-N.pcx files do not match 'pages: $pages'"

expect 0 "print --payload=100 --columns 1 --calibration" -- "$print" --payload=100 --columns 1 --calibration --out cal notes.txt
has out.txt "and a calibration block"
pages=$(sed -n 's/^pages: //p' out.txt)
[ "${pages:-0}" -ge 2 ] && [ -s "cal-$pages.pcx" ] && ok || bad "a long print should fill several pages, got '$pages'"

mkdir sub
expect 0 "print as PBM at 300 dpi on letter" -- "$print" --format pbm --dpi 300 --page letter --out sub/pg notes.txt
[ "$(head -c 2 sub/pg-1.pbm)" = "P4" ] && ok || bad "sub/pg-1.pbm is not a binary PBM"
[ "$(sed -n 2p sub/pg-1.pbm | head -c 9)" = "2550 3300" ] && ok || bad "letter at 300 dpi is not 2550 x 3300"

expect 0 "print as PDF" -- "$print" --format pdf --pitch-mm 0.8 --out doc notes.txt
[ "$(head -c 5 doc.pdf)" = "%PDF-" ] && ok || bad "doc.pdf is not a PDF"
has out.txt "^wrote doc.pdf$"
if command -v pdfinfo >/dev/null; then
  pdfinfo doc.pdf >info.txt 2>&1 && ok || bad "pdfinfo refuses doc.pdf"
  has info.txt "595.* x 841.* pts"
fi

expect 0 "print --invert" -- "$print" --invert --pitch 14 --out inv notes.txt
exists inv-1.pcx

# A name the reader cannot carry as it is.
cp notes.txt "my notes.text"
expect 0 "print a file with a blank in its name" -- "$print" "my notes.text"
has err.txt "^note: my notes.text is stored as my_notes.tex$"
exists "my notes-1.pcx"

expect 0 "print an empty file" -- "$print" --out empty /dev/null
has out.txt "^blocks: 1$"

expect 0 "help" -- "$print" --help
has out.txt "usage: zorbel-print"

# Errors: status 1, a message, nothing written.
expect 1 "missing input" -- "$print" --out gone nothing-here.txt
has err.txt "cannot read nothing-here.txt"
absent gone-1.pcx
expect 1 "a directory as input" -- "$print" sub
for args in "--dpi 0" "--dpi abc" "--dpi=" "--payload 0" "--payload 70000" "--format gif" "--page a5" \
  "--pitch 3" "--pitch 80" "--columns 0" "--pitch 11 --pitch-mm 1" "--invert --format pdf" "--frobnicate" \
  "--dpi" "--calibration=yes" "--recovery 17" "--recovery -1" "--recovery"; do
  # shellcheck disable=SC2086
  expect 1 "bad option $args" -- "$print" $args --out badopt notes.txt
  [ -s err.txt ] && ok || bad "bad option $args gave no message"
  absent badopt-1.pcx
done
expect 1 "no file" -- "$print"
expect 1 "two files" -- "$print" notes.txt notes.txt
expect 1 "payload too large for the page" -- "$print" --payload 65535 --out big notes.txt
absent big-1.pcx
expect 1 "unwritable output" -- "$print" --out no/such/dir/p notes.txt
has err.txt "no/such/dir/p-1.pcx"

# Never overwrite the input, whatever the prefix.
cp notes-1.pcx keep-1.pcx
cp keep-1.pcx keep-copy.pcx
expect 1 "output onto the input" -- "$print" --out keep keep-1.pcx
has err.txt "would overwrite the input"
same keep-1.pcx keep-copy.pcx
ln -s keep-1.pcx link-1.pcx
expect 1 "output onto the input through a link" -- "$print" --out link keep-1.pcx
same keep-1.pcx keep-copy.pcx

# Nor a file of the output names: every name is checked before the first page;
# a job with one in its way names it, writes nothing and ends with status 1.
# --force writes over it. (thesis.tex beside thesis.pdf: a PDF's default name.)
seq 1 3000 >thesis.tex
echo "the user's own thesis" >thesis.pdf
cp thesis.pdf thesis-copy.pdf
expect 1 "a PDF beside its source" -- "$print" --format pdf thesis.tex
has err.txt "^zorbel-print: thesis.pdf exists already; nothing is written (--force writes over it)$"
same thesis.pdf thesis-copy.pdf
[ ! -s out.txt ] && ok || bad "a refused job printed a summary: $(cat out.txt)"
expect 0 "a PDF beside its source with --force" -- "$print" --format pdf --force thesis.tex
[ "$(head -c 5 thesis.pdf)" = "%PDF-" ] && ok || bad "--force did not write thesis.pdf"
has out.txt "^wrote thesis.pdf$"

# Four pages; what stands under the name of page 3: a file, a link (to a
# file, or to nowhere, where no file may appear), a folder. Not even pages 1
# and 2 are written. --force writes over a file and through a link.
head -c 60000 /dev/urandom >report.dat
echo "the user's own" >mine.txt
cp mine.txt mine-copy.txt
for kind in file link dangling folder; do
  rm -rf report-*.pcx nowhere.txt
  case $kind in
    file) cp mine.txt report-3.pcx ;;
    link) ln -s mine.txt report-3.pcx ;;
    dangling) ln -s nowhere.txt report-3.pcx ;;
    folder) mkdir report-3.pcx ;;
  esac
  expect 1 "report-3.pcx a $kind" -- "$print" --recovery 0 --payload 3000 report.dat
  has err.txt "^zorbel-print: report-3.pcx exists already; nothing is written (--force writes over it)$"
  absent report-1.pcx
  absent report-2.pcx
  absent report-4.pcx
  absent nowhere.txt
  same mine.txt mine-copy.txt
  [ "$kind" != file ] || same report-3.pcx mine-copy.txt
done
rm -rf report-*.pcx
expect 0 "print the report" -- "$print" --recovery 0 --payload 3000 report.dat
has out.txt "^pages: 4$"
cp report-3.pcx report-3-copy.pcx
# The same job again: all four names are in the way.
expect 1 "print the report twice" -- "$print" --recovery 0 --payload 3000 report.dat
has err.txt "^zorbel-print: report-1.pcx, report-2.pcx, report-3.pcx and report-4.pcx exist already; nothing is written (--force writes over them)$"
# Many in the way: the first four are named, and how many more.
expect 0 "print the report on many pages" -- "$print" --recovery 0 --payload 500 --out many report.dat
pages=$(sed -n 's/^pages: //p' out.txt)
expect 1 "print the report on many pages twice" -- "$print" --recovery 0 --payload 500 --out many report.dat
has err.txt "^zorbel-print: many-1.pcx, many-2.pcx, many-3.pcx, many-4.pcx and $((pages - 4)) more exist already; nothing is written (--force writes over them)$"
same report-3.pcx report-3-copy.pcx
absent report-5.pcx
rm report-1.pcx report-2.pcx report-4.pcx
cp mine.txt report-2.pcx
expect 0 "--force writes over a file" -- "$print" --recovery 0 --payload 3000 --force --no-label report.dat
[ "$(first_bytes report-2.pcx 4)" = "0a050101" ] && ok || bad "--force did not write report-2.pcx"
cmp -s report-3.pcx report-3-copy.pcx && bad "--force did not write report-3.pcx" || ok
rm report-*.pcx
ln -s mine.txt report-2.pcx
expect 0 "--force writes through a link" -- "$print" --recovery 0 --payload 3000 --force report.dat
[ "$(first_bytes mine.txt 4)" = "0a050101" ] && ok || bad "--force did not write through report-2.pcx"
cp mine-copy.txt mine.txt
# --force does not make the input an output.
cp report-1.pcx in-1.pcx
cp in-1.pcx in-copy.pcx
expect 1 "--force onto the input" -- "$print" --force --out in in-1.pcx
has err.txt "would overwrite the input"
same in-1.pcx in-copy.pcx

# A file that does not fit the memory it may use: a clear error, no page, no
# abort. (Pages are drawn one at a time; the file itself stays in memory.)
# The sanitizers need far more address space than the limit, so they skip it.
if ! ldd "$print" 2>/dev/null | grep -q libasan; then
  head -c 60000000 /dev/zero >huge.bin
  expect 1 "print a file larger than the memory limit" -- bash -c "ulimit -v 60000; exec '$print' --out huge huge.bin"
  has err.txt "^zorbel-print: not enough memory"
  absent huge-1.pcx
  rm -f huge.bin
fi

# ----------------------------------------------------------------- zorbel-scan

expect 0 "scan with rotation, blur and noise" -- "$scan" --seed 3 --rotate 0.6 --blur 0.7 --speckle 0.0005 \
  --scratches 2 notes-1.pcx scan-a.pcx
exists scan-a.pcx
has out.txt "3307 x 4677 at 400 dpi"
expect 0 "same seed again" -- "$scan" --seed 3 --rotate 0.6 --blur 0.7 --speckle 0.0005 --scratches 2 notes-1.pcx scan-b.pcx
same scan-a.pcx scan-b.pcx
expect 0 "another seed" -- "$scan" --seed 4 --rotate 0.6 --blur 0.7 --speckle 0.0005 --scratches 2 notes-1.pcx scan-c.pcx
cmp -s scan-a.pcx scan-c.pcx && bad "another seed gave the same scan" || ok
expect 0 "identity channel" -- "$scan" notes-1.pcx same.pcx
same notes-1.pcx same.pcx

expect 0 "scan to 300 dpi with every option" -- "$scan" --to-dpi 300 --stretch-x 0.01 --stretch-y -0.01 \
  --shift-x 3 --shift-y -2 --threshold 0.45 --dot-gain 1 --ink-scratches 1 --scratch-width 2 --invert \
  --planes 4 notes-1.pcx scan300.pcx
has out.txt "at 300 dpi"
[ "$(first_bytes scan300.pcx 4)" = "0a050101" ] && ok || bad "scan300.pcx has no 1-bit run-length PCX header"
expect 0 "scan a PBM page" -- "$scan" --from-dpi 300 --scale 0.5 sub/pg-1.pbm half.pcx
has out.txt "1275 x 1650 at 150 dpi"
expect 0 "scan an inverted page" -- "$scan" --in-invert inv-1.pcx inv-scan.pcx
expect 0 "help" -- "$scan" --help
has out.txt "usage: zorbel-scan"

if command -v identify >/dev/null; then
  [ "$(identify -format '%w %h' scan-a.pcx)" = "3307 4677" ] && ok || bad "identify does not read scan-a.pcx"
  [ "$(identify -format '%w %h' scan300.pcx)" = "2505 3473" ] && ok || bad "identify: scan300.pcx is $(identify -format '%w %h' scan300.pcx)"
  [ "$(identify -format '%w %h' half.pcx)" = "1275 1650" ] && ok || bad "identify does not read half.pcx"
fi

expect 1 "scan a missing page" -- "$scan" nothing.pcx out.pcx
has err.txt "cannot read nothing.pcx"
expect 1 "scan a text file" -- "$scan" notes.txt out.pcx
absent out.pcx
for args in "--scale 0" "--rotate x" "--speckle 2" "--planes 0" "--scale 2 --to-dpi 300" "--seed -1" "--blur"; do
  # shellcheck disable=SC2086
  expect 1 "bad option $args" -- "$scan" $args notes-1.pcx out.pcx
  absent out.pcx
done
expect 1 "one file only" -- "$scan" notes-1.pcx
cp notes-1.pcx in.pcx
expect 1 "scan onto its input" -- "$scan" --rotate 1 in.pcx in.pcx
same in.pcx notes-1.pcx
expect 1 "unwritable scan" -- "$scan" notes-1.pcx no/such/dir/s.pcx

# ------------------------------------------------------- through the reader

# A printed page through a plausible scan and back to the file, byte for byte;
# and an inverted scan of several planes at another resolution, read with -i.
if [ -x "$build/zorbel" ]; then
  mkdir read1 read2
  expect 0 "scan for the reader" -- "$scan" --seed 7 --rotate 0.8 --blur 0.7 --speckle 0.0005 --scratches 2 \
    --dot-gain 1 notes-1.pcx read1/scan.pcx
  (cd read1 && "$build/zorbel" scan.pcx </dev/null >transcript.txt 2>&1)
  same notes.txt read1/notes.txt
  expect 0 "inverted scan for the reader" -- "$scan" --seed 7 --rotate -0.6 --to-dpi 600 --invert --planes 4 \
    notes-1.pcx read2/scan.pcx
  (cd read2 && "$build/zorbel" -i scan.pcx </dev/null >transcript.txt 2>&1)
  same notes.txt read2/notes.txt
else
  bad "$build/zorbel is missing"
fi

report print_tools
