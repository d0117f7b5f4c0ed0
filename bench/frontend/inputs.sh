#!/usr/bin/env bash
# The input measurements of docs/robustness.md: a file printed with
# zorbel-print --format pdf --recovery 0 (data blocks only, so that every
# block must read and none is rebuilt), its pages turned into what scanners and the
# usual converters save, each set given to zorbel as it is and the restored
# file compared byte for byte. Prints a Markdown table: input, files, pages,
# blocks stored, restored identical.
#
#   bash bench/frontend/inputs.sh BUILD_DIR
#
# Each set is read by zorbel in a scratch directory of its own. The last rows
# are the recipe of before the front end for the colour JPEG pages: gray,
# thresholded at 40, 50 and 60 % and written as a 1-bit PCX by ImageMagick,
# read by zorbel as PCX; and the same JPEG pages given to zorbel as they are.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 60,000 seeded random bytes: 27 blocks on 4 pages of the default layout.
head -c 60000 <(openssl enc -aes-128-ctr -pass pass:zorbel -nosalt </dev/zero 2>/dev/null) >data.bin
"$build/zorbel-print" --format pdf --recovery 0 data.bin >/dev/null
gsr() { gs -q -dSAFER -dBATCH -dNOPAUSE "$@" data.pdf; }

mkdir sets
gsr -sDEVICE=pnggray -r300 -o sets/gray300-%d.png
gsr -sDEVICE=pnggray -r400 -o sets/gray400-%d.png
gsr -sDEVICE=pnggray -r600 -o sets/gray600-%d.png
gsr -sDEVICE=png16m -r300 -o c300-%d.png
for f in c300-*.png; do n=${f#c300-}; convert "$f" -quality 85 "sets/colour300-${n%.png}.jpg"; done
gsr -sDEVICE=tiffg4 -r400 -o sets/g4.tif
tiff2pdf -o sets/tiff2pdf.pdf sets/g4.tif
cp data.pdf sets/printed.pdf
# Degraded 400 dpi gray pages, each effect alone, at the default layout.
for f in sets/gray400-*.png; do
  n=${f#sets/gray400-}
  convert "$f" -background white -rotate 10 "sets/turned+10-$n"
  convert "$f" -background white -rotate -10 "sets/turned-10-$n"
  convert "$f" -blur 0x2 "sets/blurred-$n"
  convert "$f" -attenuate 0.6 +noise Gaussian "sets/noisy-$n"
  convert "$f" -blur 0x1 -quality 60 "sets/jpeg60-${n%.png}.jpg"
  convert "$f" -background white -rotate 4 -blur 0x1.5 -attenuate 0.4 +noise Gaussian -quality 75 \
    "sets/all-${n%.png}.jpg"
done
# The old recipe's palette: black and white only.
convert -size 1x1 xc:black xc:white +append two-colours.gif

describe() {
  case "$1" in
    gray300) echo "Ghostscript 300 dpi, grayscale PNG" ;;
    gray400) echo "Ghostscript 400 dpi, grayscale PNG" ;;
    gray600) echo "Ghostscript 600 dpi, grayscale PNG" ;;
    colour300) echo "Ghostscript 300 dpi colour, JPEG quality 85" ;;
    g4) echo "Ghostscript 400 dpi, one multi-page G4 TIFF" ;;
    tiff2pdf) echo "that TIFF through tiff2pdf (one PDF)" ;;
    printed) echo "the printed PDF itself (rendered by poppler)" ;;
    turned+10) echo "400 dpi gray, turned +10 degrees" ;;
    turned-10) echo "400 dpi gray, turned -10 degrees" ;;
    blurred) echo "400 dpi gray, Gaussian blur sigma 2 px" ;;
    noisy) echo "400 dpi gray, Gaussian noise (attenuate 0.6)" ;;
    jpeg60) echo "400 dpi gray, blur sigma 1 px, JPEG quality 60" ;;
    all) echo "400 dpi gray, turned 4, blur 1.5, noise 0.4, JPEG 75" ;;
  esac
}

# Reads the files given with zorbel in a fresh run/; prints "pages | stored | identical".
read_run() {
  rm -rf run && mkdir run
  (cd run && "$build/zorbel" "$@" </dev/null >transcript.txt 2>&1 || true)
  local stored pages
  pages=$(grep -c '^Ende der Suche in' run/transcript.txt || true)
  stored=$(ls run | grep -c '^data\.[0-9]' || true)
  if [ -f run/data.bin ] && cmp -s run/data.bin data.bin; then
    echo "$pages | 27 of 27 | yes"
  else
    echo "$pages | $stored of 27 | no"
  fi
}

echo "| input | files | pages | blocks stored | restored identical |"
echo "|---|--:|--:|--:|:-:|"
for set in gray300 gray400 gray600 colour300 g4 tiff2pdf printed turned+10 turned-10 blurred noisy jpeg60 all; do
  files=(sets/"$set"[-.]*)
  echo "| $(describe "$set") | ${#files[@]} | $(read_run "${files[@]/#/../}") |"
done
for t in 40 50 60; do
  for f in sets/colour300-*.jpg; do
    convert "$f" -colorspace gray -threshold "$t%" -colorspace sRGB +dither -remap two-colours.gif "$(basename "$f" .jpg)-$t.pcx"
  done
  pcx=(colour300-*-"$t".pcx)
  echo "| colour JPEG q85, ImageMagick gray, -threshold $t %, 1-bit PCX (before the front end) | 4 | $(read_run "${pcx[@]/#/../}") |"
done
jpg=(sets/colour300-*.jpg)
echo "| colour JPEG q85 given to zorbel as it is | 4 | $(read_run "${jpg[@]/#/../}") |"
