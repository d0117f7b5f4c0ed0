#!/usr/bin/env bash
# zorbel with what scanners save, end to end: a file printed as a PDF,
# turned by Ghostscript and ImageMagick into PNG, JPEG, multi-page TIFF and
# turned or inverted pages, each set restored byte for byte; pages of one
# file named file.tif[2] in the texts; the exit statuses and the fatal text
# on standard error; --help and --version; and the page label, which costs
# the reader no attempt (the same transcript with and without it).
# Called as: bash scanner_formats.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/checks.sh"
build=$(cd "$1" && pwd)
zorbel=$build/zorbel
print=$build/zorbel-print
for tool in gs convert tiffcp; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d /tmp/zorbel-scanner-formats.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# Two pages' worth of bytes, printed as a PDF (data blocks only: two pages).
seq 1 100000 | head -c 20000 >data.bin
"$print" --format pdf --recovery 0 data.bin >/dev/null || bad "zorbel-print --format pdf failed"
gs_render() { gs -q -dSAFER -dBATCH -dNOPAUSE "$@" data.pdf; }
gs_render -sDEVICE=pnggray -r300 -o gray-%d.png
gs_render -sDEVICE=png16m -r300 -o colour-%d.png
for p in 1 2; do
  convert "colour-$p.png" -quality 85 "colour-$p.jpg"
  convert "gray-$p.png" -background white -rotate 5 "turned-$p.png"
  convert "gray-$p.png" -negate "negative-$p.png"
done
gs_render -sDEVICE=tiffg4 -r400 -o pages.tif

# Reads the files in a fresh directory; checks the status and the restored file.
restores() {
  local what=$1 status=$2
  shift 2
  rm -rf run && mkdir run
  (cd run && "$zorbel" "$@" </dev/null >out.txt 2>err.txt)
  local got=$?
  [ "$got" -eq "$status" ] && ok || { bad "$what: status $got, wanted $status"; tail -5 run/out.txt; }
  if [ "$status" -eq 0 ]; then
    cmp -s run/data.bin data.bin && ok || bad "$what: data.bin not restored byte for byte"
  fi
}

restores "the PDF itself" 0 ../data.pdf
has run/out.txt "^Scanner Datei: ../data.pdf\[2\]"
has run/out.txt "^Ende der Suche in ../data.pdf\[1\]"
has run/out.txt "^PDF-Bild mit 400 dpi$"
restores "gray PNG at 300 dpi" 0 ../gray-1.png ../gray-2.png
has run/out.txt "^PNG-Bild mit 300 dpi$"
restores "colour JPEG at 300 dpi" 0 ../colour-1.jpg ../colour-2.jpg
restores "one G4 TIFF of two pages" 0 ../pages.tif
has run/out.txt "^Ende der Suche in ../pages.tif\[2\]$"
restores "pages turned 5 degrees" 0 ../turned-1.png ../turned-2.png
has run/out.txt "^PNG-Bild mit 300 dpi, um 5.0 Grad gerade gedreht$"
restores "negative pages with -i" 0 -i ../negative-1.png ../negative-2.png

# --------------------------------------------------------- exit statuses

restores "one page of two" 2 ../gray-1.png
has run/out.txt "Es fehlen leider noch folgende Blöcke"
restores "a negative page without -i" 4 ../negative-1.png
restores "nothing at all" 4
restores "a file that is no image" 4 ../data.bin
has run/out.txt "Fehler: Die Datei ../data.bin wird nicht verwendet"
# A fatal error: the working directory is gone, so no temporary file can be made.
mkdir gone
(cd gone && rmdir ../gone && "$zorbel" "$work/gray-1.png" </dev/null >"$work/out.txt" 2>"$work/err.txt")
status=$?
[ "$status" -eq 1 ] && ok || bad "fatal error: status $status, wanted 1"
has err.txt "^zorbel: Fehler: eine benoetigte Temporärdatei kann nicht angelegt werden$"
has out.txt "^MELDUNG: Fehler: eine benoetigte Temporärdatei kann nicht angelegt werden$"

# ------------------------------------------------------ --help, --version

for p in zorbel zorbel-print zorbel-scan zorbel-inspect; do
  expect 0 "$p --version" -- "$build/$p" --version
  has out.txt "^$p [0-9]*\.[0-9]*\.[0-9]*$"
  expect 0 "$p --help" -- "$build/$p" --help
  [ -s out.txt ] && [ ! -s err.txt ] && ok || bad "$p --help: nothing on standard output, or something on standard error"
done
has out.txt "^usage: zorbel-inspect"
expect 0 "zorbel --help" -- "$zorbel" --help
has out.txt "^Aufruf: zorbel \[-i\] \[-e\]"
has out.txt "^  4  nichts gefunden"
# Only as the sole argument: otherwise it is a name like any other.
rm -rf run && mkdir run
(cd run && "$zorbel" --help ../gray-1.png </dev/null >out.txt 2>&1)
has run/out.txt "^MELDUNG: Die Datei --help wurde nicht gefunden$"
has run/out.txt "^Ende der Suche in ../gray-1.png$"

# ------------------------------------------- the label costs no attempt

# The same pages with and without the label give the same transcript, the
# file names aside: as PCX, and as PDF through the front end.
for format in pcx pdf; do
  "$print" --format "$format" --out with data.bin >/dev/null || bad "zorbel-print --format $format failed"
  "$print" --format "$format" --no-label --out without data.bin >/dev/null || bad "zorbel-print --no-label failed"
  for v in with without; do
    rm -rf "run-$v" && mkdir "run-$v"
    (cd "run-$v" && "$zorbel" ../"$v"[.-]* </dev/null | sed "s/$v/PAGE/g" >transcript.txt)
  done
  cmp -s run-with/transcript.txt run-without/transcript.txt && ok ||
    bad "$format: the label changed the transcript: $(diff run-with/transcript.txt run-without/transcript.txt | head -5)"
  cmp -s run-with/data.bin data.bin && ok || bad "$format: labelled pages not restored"
  rm -f with* without*
done
[ "$(gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -o - data.pdf 2>/dev/null | grep -c 'restore with zorbel')" -eq 2 ] &&
  ok || bad "the PDF pages do not carry the label as text"

report scanner_formats
