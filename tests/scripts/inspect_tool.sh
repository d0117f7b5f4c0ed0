#!/usr/bin/env bash
# zorbel-inspect from the command line: a picture of a printed and scanned
# page with a summary per block, nothing left behind in the working directory
# or $TMPDIR, PPM output, scaling, inverted scans with -i, the formats that
# scanners save with the pages of a multi-page file, the hints on scans that
# cannot work, the exit status 4 where no block is accepted, and the errors.
# (tests/scripts/scan_hints.sh drives the hints for each kind of damage.)
# Called as: bash inspect_tool.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/checks.sh"
build=$(cd "$1" && pwd)
inspect=$build/zorbel-inspect
print=$build/zorbel-print
scan=$build/zorbel-scan
need_programs "$inspect" "$print" "$scan"
work=$(mktemp -d /tmp/zorbel-inspect-tool.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir tmp
export TMPDIR=$work/tmp

# Nothing but the named files in the working directory, nothing in $TMPDIR.
only() {
  local left
  left=$(ls | grep -vxF -e tmp -e out.txt -e err.txt "${@/#/-e}")
  [ -z "$left" ] && ok || bad "left behind in the working directory: $left"
  [ -z "$(ls -A tmp)" ] && ok || bad "left behind in \$TMPDIR: $(ls -A tmp)"
}
have_magick=0
command -v identify >/dev/null 2>&1 && command -v convert >/dev/null 2>&1 && have_magick=1

seq 1 1500 >notes.txt
"$print" --recovery 0 --payload 1500 --out page notes.txt >/dev/null || bad "zorbel-print failed"
blocks=$(( ($(wc -c <notes.txt) + 1499) / 1500 ))
"$scan" --seed 3 --rotate 0.3 --blur 0.6 --speckle 0.001 page-1.pcx scan.pcx >/dev/null || bad "zorbel-scan failed"
read -r w h < <(od -An -tu2 -j8 -N4 scan.pcx | awk '{print $1 + 1, $2 + 1}')

# ------------------------------------------------------------- the picture

expect 0 "inspect a scanned page" -- "$inspect" scan.pcx view.png
[ "$(first_bytes view.png 8)" = "89504e470d0a1a0a" ] && ok || bad "view.png has no PNG signature"
has out.txt "^frame box blue"
has out.txt "^block 1 of $blocks (notes.txt) at x=[0-9]*, y=[0-9]*: accepted (0)$"
has out.txt "^  lines [0-9]*: "
has out.txt "^[0-9]* blocks met, $blocks accepted$"
has out.txt "^wrote view.png: $w x $h$"
[ "$(grep -c ': accepted (0)$' out.txt)" -eq "$blocks" ] && ok || bad "not every block reads as accepted"
only notes.txt page-1.pcx scan.pcx view.png
if [ "$have_magick" = 1 ]; then
  [ "$(identify -format '%w %h' view.png 2>&1)" = "$w $h" ] && ok || bad "identify: $(identify view.png 2>&1)"
  # The frame of the first block is blue where the summary puts it.
  read -r x0 y0 < <(sed -n 's/^  frame x \([0-9]*\)\.\.[0-9]*, y \([0-9]*\)\.\..*/\1 \2/p' out.txt | head -n 1)
  px=$(convert view.png -crop "1x1+$((x0 + 20))+$y0" -depth 8 rgb:- | od -An -tu1 | tr -s ' ' | sed 's/^ //')
  [ "$px" = "0 0 255" ] && ok || bad "frame pixel at ($((x0 + 20)), $y0) is '$px', not blue"
fi

# The reader's own transcript on request.
expect 0 "inspect --transcript" -- "$inspect" --transcript scan.pcx view.png
has out.txt "^Block bei x=[0-9]*, y=[0-9]*$"
has out.txt "^block 1 of $blocks "

# PPM output and a scaled picture.
expect 0 "inspect to PPM at scale 4" -- "$inspect" scan.pcx --scale 4 small.ppm
sw=$(( (w + 3) / 4 )) sh=$(( (h + 3) / 4 ))
[ "$(head -c 2 small.ppm)" = "P6" ] && ok || bad "small.ppm is no binary PPM"
has out.txt "^wrote small.ppm: $sw x $sh$"
[ "$(stat -c %s small.ppm)" -eq $(( $(printf 'P6\n%d %d\n255\n' "$sw" "$sh" | wc -c) + sw * sh * 3 )) ] && ok ||
  bad "small.ppm has the wrong size"
if [ "$have_magick" = 1 ]; then
  [ "$(identify -format '%w %h' small.ppm 2>&1)" = "$sw $sh" ] && ok || bad "identify small.ppm"
fi
expect 0 "--scale=2" -- "$inspect" --scale=2 scan.pcx half.png
has out.txt "^wrote half.png: $(( (w + 1) / 2 )) x $(( (h + 1) / 2 ))$"

# An inverted page: with -i the blocks read, without it none does.
"$print" --recovery 0 --invert --payload 1500 --out inv notes.txt >/dev/null || bad "zorbel-print --invert failed"
expect 0 "inspect -i an inverted page" -- "$inspect" inv-1.pcx -i inv.png
has out.txt "^[0-9]* blocks met, $blocks accepted$"
expect 4 "inspect an inverted page without -i" -- "$inspect" inv-1.pcx inv.png
has out.txt " 0 accepted$"
has out.txt "^hint: no block reads as the page is, $blocks inverted: mit -i versuchen"

# A blank page: nothing met.
{ printf 'P4\n400 300\n'; head -c $((50 * 300)) /dev/zero; } >blank.pbm
"$scan" blank.pbm blank.pcx >/dev/null || bad "zorbel-scan of a blank page failed"
expect 4 "inspect a blank scan: no block accepted" -- "$inspect" blank.pcx blank.png
has out.txt "^0 blocks met, 0 accepted$"
has out.txt "^wrote blank.png: 400 x 300$"

# ------------------------------------------------- what scanners save

# The page as a PBM, a gray PNG, and both as pages of one G4 TIFF.
"$print" --recovery 0 --payload 1500 --format pbm --out pbm notes.txt >/dev/null || bad "zorbel-print --format pbm failed"
expect 0 "inspect a PBM" -- "$inspect" --scale 4 pbm-1.pbm pbm.png
has out.txt "^PNM, 1-bit, resolution unknown$"
has out.txt "^[0-9]* blocks met, $blocks accepted$"
if [ "$have_magick" = 1 ]; then
  convert pbm-1.pbm -colorspace gray -blur 0x0.7 -depth 8 -density 400 -units PixelsPerInch gray.png
  expect 0 "inspect a gray PNG" -- "$inspect" --scale 4 gray.png gray-view.png
  has out.txt "^PNG, 8-bit, 400 dpi$"
  has out.txt "^[0-9]* blocks met, $blocks accepted$"
  convert blank.pbm pbm-1.pbm -compress group4 two.tif
  expect 0 "inspect page 2 of a TIFF" -- "$inspect" --page 2 --scale 4 two.tif two.png
  has out.txt "^page 2 of 2$"
  has out.txt "^[0-9]* blocks met, $blocks accepted$"
  expect 4 "inspect page 1 of a TIFF, a blank one" -- "$inspect" --scale=4 two.tif two.png
  has out.txt "^0 blocks met, 0 accepted$"
  expect 1 "a page past the last" -- "$inspect" --page 3 two.tif two.png
  has err.txt "two.tif has 2 pages"
  # The usual conversion of a gray scan to PCX: 8 bits a pixel.
  if command -v ppmtopcx >/dev/null 2>&1; then
    pbmtopgm 3 3 pbm-1.pbm | ppmtopcx -8bit >g8.pcx 2>/dev/null
    expect 4 "inspect an 8-bit PCX, which reads as noise" -- "$inspect" --scale 4 g8.pcx g8.png
    has out.txt "^hint: a PCX of 8 bits per pixel"
  fi
  rm -f gray.png gray-view.png two.tif two.png g8.pcx g8.png
fi
printf 'II*\0\xff\xff\xff\x0f' >bad.tif
expect 1 "a TIFF that cannot be read" -- "$inspect" bad.tif x.png
has err.txt "bad.tif: not a readable TIFF file"
rm -f bad.tif pbm.png

# ---------------------------------------------------------------- errors

expect 1 "no arguments" -- "$inspect"
has err.txt "give SCAN and OUT"
expect 1 "a missing scan" -- "$inspect" nothere.pcx x.png
has err.txt "cannot read nothere.pcx"
expect 1 "not an image file" -- "$inspect" notes.txt x.png
has err.txt "notes.txt is not an image file"
expect 1 "a directory" -- "$inspect" tmp x.png
has err.txt "tmp is a directory, not an image file"
[ ! -e x.png ] && ok || bad "x.png written after an error"
expect 1 "--scale 0" -- "$inspect" --scale 0 scan.pcx x.png
has err.txt "scale needs a whole number from 1 to 64"
expect 1 "an unknown option" -- "$inspect" --frobnicate scan.pcx x.png
has err.txt "unknown option --frobnicate"
cp scan.pcx same.pcx
expect 1 "OUT is the scan" -- "$inspect" same.pcx same.pcx
has err.txt "would overwrite the scan"
cmp -s scan.pcx same.pcx && ok || bad "the scan was changed"
expect 1 "OUT in a missing directory" -- "$inspect" scan.pcx nodir/x.png
has err.txt "cannot write nodir/x.png"
expect 0 "--help" -- "$inspect" --help
has out.txt "^usage: zorbel-inspect"
expect 0 "--version" -- "$inspect" --version
has out.txt "^zorbel-inspect [0-9][0-9.]*$"
only notes.txt page-1.pcx scan.pcx view.png small.ppm half.png inv-1.pcx inv.png blank.pbm blank.pcx blank.png same.pcx \
  pbm-1.pbm

report inspect_tool
