#!/usr/bin/env bash
# Help where a scan fails, as a user meets it: a page from zorbel-print,
# damaged by zorbel-scan in one way at a time, given to zorbel and to
# zorbel-inspect. On a page that reads nothing zorbel says the likeliest
# cause in one status line (just before "Ende der Suche in ...") and exits
# with 4; zorbel-inspect gives the cause as a hint and exits with 4. A page
# that reads gets no such line, and a clean page no hint. Pages turned by a
# quarter or upside down read (turned upright first, or read turned back). A text file or a
# directory named as a scan is "keine Bilddatei".
# Called as: bash scan_hints.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/checks.sh"
build=$(cd "$1" && pwd)
zorbel=$build/zorbel
inspect=$build/zorbel-inspect
print=$build/zorbel-print
scan=$build/zorbel-scan
need_programs "$zorbel" "$inspect" "$print" "$scan"
work=$(mktemp -d /tmp/zorbel-scan-hints.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# Five data blocks and three recovery blocks on the first page (the file
# restores from it alone), two more recovery blocks on a second.
seq 1 3000 >notes.txt
"$print" --out page notes.txt >/dev/null || bad "zorbel-print failed"
[ -f page-1.pcx ] && ok || bad "zorbel-print wrote no page-1.pcx"
# The causes' texts, as zorbel words them (src/image/look_causes.cpp).
causes='^(Seite um etwa [0-9]+ Grad gedreht|Seite um 90 Grad gedreht|Seite steht auf dem Kopf|Bild wohl invertiert'
causes+='|Ungleiches Licht|Kontrast zu schwach|Aufl[^ ]*sung zu gering|Bild unscharf)'

# damaged NAME ZORBEL-SCAN-OPTIONS...: page-1.pcx through the simulator.
damaged() {
  local name=$1; shift
  "$scan" "$@" page-1.pcx "$name" >/dev/null || bad "zorbel-scan $* failed"
}
damaged clean.pcx
damaged turned.pcx --rotate 7
damaged upside-down.pcx --rotate 180
damaged inverted.pcx --invert
damaged coarse.pcx --to-dpi 125
damaged clean.pgm --gray --noise 2
damaged blurred.pgm --gray --blur 3.5 --noise 2
damaged faint.pgm --gray --ink 136 --paper 147 --noise 5
damaged vignette.pgm --gray --vignette 0.9 --noise 2
# Sideways: the page as a PBM, turned by a quarter with netpbm (a scanner
# saves a page laid in sideways with its sides swapped).
have_flip=0
if command -v pamflip >/dev/null 2>&1; then
  "$print" --format pbm --out pbm notes.txt >/dev/null && pamflip -r90 pbm-1.pbm >sideways.pbm && have_flip=1
fi

# read_page SCAN WANT_STATUS LINE [ZORBEL-OPTIONS]: zorbel over the scan in a
# directory of its own, as a script would run it; LINE is the start of the
# one cause line, just before the end of the page's search ("" for none).
# The status of a page that reads nothing is 4, or 2 where the reader kept
# lines of blocks it could not read whole for the recovery blocks to rebuild.
read_page() {
  local s=$1 want=$2 line=$3; shift 3
  rm -rf run && mkdir run
  (cd run && "$zorbel" "$@" "../$s" </dev/null >out.txt 2>err.txt; echo $? >status)
  local got
  got=$(cat run/status)
  [ "$got" -eq "$want" ] && ok || bad "zorbel $* $s: status $got, wanted $want"
  local found
  found=$(grep -cE "$causes" run/out.txt)
  if [ -z "$line" ]; then
    [ "$found" -eq 0 ] && ok || bad "zorbel $s gives a cause: $(grep -E "$causes" run/out.txt)"
  else
    [ "$found" -eq 1 ] && ok || bad "zorbel $s gives $found cause lines"
    grep -B1 -x "Ende der Suche in ../$s" run/out.txt | head -n 1 | grep -q "^$line" && ok ||
      bad "zorbel $s: before the end of the search: '$(grep -B1 "Ende der Suche" run/out.txt | head -n 1)', wanted '$line'"
  fi
}

# look_at SCAN WANT_STATUS HINT [INSPECT-OPTIONS]: zorbel-inspect's hints
# (HINT a pattern one of them matches; "" for no hint at all).
look_at() {
  local s=$1 want=$2 hint=$3; shift 3
  expect "$want" "zorbel-inspect $* $s" -- "$inspect" --scale 8 "$@" "$s" view.png
  if [ -z "$hint" ]; then
    grep -q '^hint: ' out.txt && bad "zorbel-inspect $s hints: $(grep '^hint: ' out.txt)" || ok
  else
    has out.txt "^hint: $hint"
  fi
  has out.txt "^page: [0-9]* % ink"
}

# ------------------------------------------------ pages that read, and do not

read_page clean.pcx 0 ""
look_at clean.pcx 0 ""
read_page turned.pcx 4 "Seite um etwa 7 Grad gedreht: gerade auflegen und neu scannen"
look_at turned.pcx 4 "Seite um etwa 7 Grad gedreht"
# Upside down: no block upright, so the page is read turned back; it read,
# so no cause line. zorbel-inspect still says how the page lay.
read_page upside-down.pcx 0 ""
has run/out.txt "^Kein Block gefunden: Bild um 180 Grad zurückgedreht gelesen"
look_at upside-down.pcx 0 "Seite steht auf dem Kopf"
read_page inverted.pcx 4 "Bild wohl invertiert (mehr Schwarz als Weiß): mit zorbel -i versuchen"
look_at inverted.pcx 4 "no block reads as the page is, [0-9]* inverted: mit -i versuchen"
read_page inverted.pcx 0 "" -i
look_at inverted.pcx 0 "" -i
read_page coarse.pcx 4 "Auflösung zu gering: Marken nur [0-9.]* Pixel weit"
look_at coarse.pcx 4 "the marks are [0-9.]* pixels apart, too few"
read_page clean.pgm 0 ""
look_at clean.pgm 0 ""
has out.txt "^gray: ink [0-9]*, paper [0-9]*, split [0-9]*, noise [0-9.]*"
read_page blurred.pgm 4 "Bild unscharf (Kanten [0-9.]* Pixel breit): schärfer scannen"
look_at blurred.pgm 4 "Bild unscharf"
# -q: no screen and no transcript, the cause on standard error with the scan's name.
rm -rf run && mkdir run
(cd run && "$zorbel" -q ../blurred.pgm </dev/null >out.txt 2>err.txt)
[ ! -s run/out.txt ] && ok || bad "zorbel -q wrote to standard output"
has run/err.txt "^zorbel: ../blurred.pgm: Bild unscharf (Kanten [0-9.]* Pixel breit)"
read_page faint.pgm 2 "Kontrast zu schwach (Tinte 1[34][0-9], Papier 1[45][0-9] von 255): kräftiger scannen"
look_at faint.pgm 4 "Kontrast zu schwach"
# Light falling off towards the corners: the blocks in the light read, so
# zorbel says nothing more; zorbel-inspect sees the shadow all the same.
rm -rf run && mkdir run
(cd run && "$zorbel" ../vignette.pgm </dev/null >out.txt 2>&1)
grep -q "gelesen und ok" run/out.txt && ok || bad "no block of vignette.pgm reads"
[ "$(grep -cE "$causes" run/out.txt)" -eq 0 ] && ok || bad "zorbel gives a cause for vignette.pgm, which read"
look_at vignette.pgm 0 "Ungleiches Licht, Papier stellenweise [0-9]* statt [0-9]* hell"
if [ "$have_flip" = 1 ]; then
  # A scanner's format is turned upright before it is read: it reads as it is.
  read_page sideways.pbm 0 ""
  look_at sideways.pbm 0 ""
fi

# ---------------------------------------------------------- no image file

mkdir folder
rm -rf run && mkdir run
(cd run && "$zorbel" ../notes.txt ../folder </dev/null >out.txt 2>&1; echo $? >status)
[ "$(cat run/status)" -eq 4 ] && ok || bad "zorbel notes.txt folder: status $(cat run/status), wanted 4"
has run/out.txt "^MELDUNG: ../notes.txt ist keine Bilddatei$"
has run/out.txt "^MELDUNG: ../folder ist ein Verzeichnis, keine Bilddatei$"
grep -q " Pixel$" run/out.txt && bad "a size shown for a file that is no image: $(grep ' Pixel$' run/out.txt)" || ok
expect 1 "zorbel-inspect notes.txt" -- "$inspect" notes.txt view.png
has err.txt "notes.txt is not an image file"
expect 1 "zorbel-inspect folder" -- "$inspect" folder view.png
has err.txt "folder is a directory, not an image file"

report scan_hints
