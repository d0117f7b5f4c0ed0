#!/usr/bin/env bash
# The binarizer comparison: pages of zorbel-print's PDF rendered by
# Ghostscript and degraded the way real scans are (blur, noise, uneven light,
# low contrast, JPEG, turns), each read through the front end with every
# binarizer and then by zorbel. Prints one Markdown row per condition:
# blocks stored out of those printed on the pages, per method.
#
#   bash bench/frontend/degraded.sh BUILD_DIR [PAGES] [CONDITION-PATTERN]
set -euo pipefail
build=$(cd "$1" && pwd)
pages=${2:-2}
only=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A file of random bytes, seeded, large enough for $pages full pages.
head -c $((17984 * pages)) <(openssl enc -aes-128-ctr -pass pass:zorbel -nosalt </dev/zero 2>/dev/null) >data.bin
"$build/zorbel-print" --format pdf data.bin >/dev/null
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r400 -dLastPage="$pages" -o g400-%d.png data.pdf
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r300 -dLastPage="$pages" -o g300-%d.png data.pdf
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r300 -dLastPage="$pages" -o c300-%d.png data.pdf

# Each condition: NAME and the ImageMagick operations on the 400 dpi gray
# page (or on the 300 dpi ones where the name says so).
conditions=(
  "clean 400 dpi gray|g400|"
  "clean 300 dpi gray|g300|"
  "300 dpi colour, JPEG q85|c300|-quality 85|jpg"
  "blur 1.5 px|g400|-blur 0x1.5"
  "blur 2.5 px|g400|-blur 0x2.5"
  "blur 2.5 px and noise|g400|-blur 0x2.5 -attenuate 0.6 +noise Gaussian"
  "noise (Gaussian, 0.6)|g400|-attenuate 0.6 +noise Gaussian"
  "uneven light (100 % to 45 %)|g400|UNEVEN"
  "uneven light, strong (100 % to 20 %)|g400|UNEVEN20"
  "uneven light and low contrast|g400|+level 30%,85% UNEVEN"
  "uneven light, strong, and low contrast|g400|+level 30%,85% UNEVEN20"
  "low contrast (ink 45 %, paper 80 %)|g400|+level 45%,80%"
  "turned 5 degrees|g400|-background white -rotate 5"
  "turned -10 degrees|g400|-background white -rotate -10"
  "turned 3, blur 1.5, noise, uneven, JPEG q85|g400|-background white -rotate 3 -blur 0x1.5 -attenuate 0.4 +noise Gaussian UNEVEN -quality 85|jpg"
)

echo "| condition | global Otsu | tiled Otsu | Sauvola | background normalised | measured rule |"
echo "|---|--:|--:|--:|--:|--:|"
for c in "${conditions[@]}"; do
  IFS='|' read -r name src ops ext <<<"$c"
  [[ -n "$only" && ! "$name" =~ $only ]] && continue
  ext=${ext:-png}
  for p in $(seq 1 "$pages"); do
    in="$src-$p.png"
    out="in-$p.$ext"
    if [[ "$ops" == *UNEVEN* ]]; then
      # Light falling off from the left edge to the right one, to 45 % (or 20 %) of full.
      low=45
      [[ "$ops" == *UNEVEN20* ]] && low=20
      before=${ops%%UNEVEN*}
      after=${ops#*UNEVEN}
      after=${after#20}
      size=$(identify -format '%wx%h' "$in")
      # shellcheck disable=SC2086
      convert "$in" $before -colorspace gray \( -size "${size#*x}x${size%x*}" gradient:white-gray$low -rotate 90 \) \
        -compose multiply -composite $after "$out"
    else
      # shellcheck disable=SC2086
      convert "$in" $ops "$out"
    fi
  done
  row="| $name |"
  for m in otsu tiled sauvola background measured; do
    rm -rf run && mkdir run
    for p in $(seq 1 "$pages"); do
      "$build/frontend_probe" --method "$m" "in-$p.$ext" "run/p$p" >/dev/null
    done
    (cd run && "$build/zorbel" ./*.pcx </dev/null >transcript.txt 2>&1 || true)
    stored=$(ls run | grep -c '^data\.[0-9]' || true)
    [ -f run/data.bin ] && cmp -s run/data.bin data.bin && stored="all (restored)"
    printed=$((8 * pages))
    row="$row $stored of $printed |"
  done
  echo "$row"
done
