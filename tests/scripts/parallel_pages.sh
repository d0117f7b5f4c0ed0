#!/usr/bin/env bash
# zorbel -j N against zorbel -j 1 over clean and damaged pages, as a user
# runs it: PCX pages from zorbel-print, the same pages through the scan
# simulator (turned, blurred, speckled, scratched, thinned), gray PNG pages
# and a multi-page TIFF; plain, with -e (questions answered no without a
# terminal) and with -i. Standard output, standard error, the exit status
# and every file left must be byte for byte those of -j 1.
# Called as: bash parallel_pages.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/checks.sh"
build=$(cd "$1" && pwd)
zorbel=$build/zorbel
print=$build/zorbel-print
scan=$build/zorbel-scan
need_programs "$zorbel" "$print" "$scan"
work=$(mktemp -d /tmp/zorbel-parallel.XXXXXX)
trap 'rm -rf "$work"' EXIT
[ -n "${KEEP:-}" ] && trap - EXIT
cd "$work" || exit 1

mkdir pages
head -c 60000 /dev/urandom >big.bin
seq -f "Zeile %g des Textes" 1 900 >notes.txt
"$print" --out pages/big big.bin >/dev/null 2>&1 || bad "zorbel-print big.bin failed"
"$print" --recovery 0 --out pages/notes notes.txt >/dev/null 2>&1 || bad "zorbel-print notes.txt failed"
"$print" --recovery 0 --invert --out inv notes.txt >/dev/null 2>&1 || bad "zorbel-print --invert failed"
damages=("--rotate 3" "--blur 1.2" "--speckle 0.03" "--scratches 3 --scratch-width 3" "--dot-gain -1"
         "--rotate -6 --to-dpi 300")
n=0
for p in pages/*.pcx; do
  d=${damages[$((n % ${#damages[@]}))]}
  n=$((n + 1))
  # shellcheck disable=SC2086
  "$scan" $d --seed "$n" "$p" "${p%.pcx}~d.pcx" >/dev/null 2>&1 || bad "zorbel-scan $d $p failed"
done
if command -v convert >/dev/null 2>&1; then
  for p in pages/notes-*.pcx; do convert "$p" -colorspace gray "${p%.pcx}.png"; done
  command -v tiffcp >/dev/null 2>&1 && convert pages/notes-*~d.pcx -compress lzw pages/all.tif
fi

# same NAME ARGS...: a batch run with -j 1 and with -j 4 in fresh directories.
same() {
  local name=$1; shift
  for j in 1 4; do
    rm -rf "r$j" && mkdir "r$j"
    (cd "r$j" && "$zorbel" -j "$j" "$@" </dev/null >.out 2>.err; echo $? >.status)
    # Temporary names differ from run to run.
    find "r$j" -name 'scn??????' -delete
  done
  if diff -r r1 r4 >diff.txt; then ok; else bad "$name: -j 4 differs from -j 1"; head -20 diff.txt | sed 's/^/  | /'; fi
}

p=$work/pages
same "clean and damaged PCX pages" "$p"/*.pcx
# The restore really happened: the comparison is not of two empty runs.
if cmp -s r1/notes.txt notes.txt && cmp -s r1/big.bin big.bin; then ok; else bad "the files were not restored"; fi
same "damaged pages alone" "$p"/*~d.pcx
same "-e on damaged pages" -e "$p"/*~d.pcx
same "-i for the inverted pages after the others" "$p"/big-*~d.pcx -i "$work"/inv-*.pcx
if cmp -s r1/notes.txt notes.txt; then ok; else bad "the inverted pages were not read"; fi
ls "$p"/*.png >/dev/null 2>&1 && same "gray PNG and a multi-page TIFF" "$p"/*.png "$p"/*.tif
same "a page that is no image among them" "$p"/notes-1.pcx "$work"/notes.txt "$p"/notes-2.pcx
report parallel_pages
