#!/usr/bin/env bash
# Whole pages against QR Code and DataMatrix: one seeded random payload printed
# by zorbel-print (400 dpi, A4), encoded as QR Code symbols (qrencode) and as
# DataMatrix symbols (dmtxwrite) laid out on A4 pages at 400 dpi, each set read
# back by its readers, checked byte for byte against the payload and timed with
# hyperfine. Writes docs/peers.md and prints its table.
#
#   bash bench/peers.sh [BUILD_DIR]
#
# Environment: PEERS_SEED (1), PEERS_BYTES (204800), and the wait for a quiet
# machine before the timings: PEERS_LOAD (1.5, the 1-minute load to wait for)
# and PEERS_WAIT (300 seconds at most). PEERS_KEEP=1 keeps the scratch folder.
# Installs the readers and writers with apt-get when they are missing (as root).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-peers}
seed=${PEERS_SEED:-1}
bytes=${PEERS_BYTES:-204800}
max_load=${PEERS_LOAD:-1.5}
max_wait=${PEERS_WAIT:-300}

# ---------------------------------------------------------------- tools
need=()
for pair in zbarimg:zbar-tools ZXingReader:zxing-cpp-tools dmtxwrite:dmtx-utils dmtxread:dmtx-utils \
            qrencode:qrencode montage:imagemagick hyperfine:hyperfine; do
  command -v "${pair%%:*}" >/dev/null 2>&1 || need+=("${pair#*:}")
done
if ((${#need[@]})); then
  echo "installing: ${need[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

echo "building into $build"
nice bash "$src/scripts/build.sh" "$build" -DZORBEL_TESTS=OFF -DZORBEL_BENCH=OFF >/dev/null
tool=$build/peers_tool
nice "${CXX:-g++}" -std=c++20 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror \
  -o "$tool" "$src/bench/peers/peers_tool.cpp"

work=$(mktemp -d /tmp/peers.XXXXXX)
if [[ ${PEERS_KEEP:-0} == 1 ]]; then echo "scratch: $work"; else trap 'rm -rf "$work"'  EXIT; fi

# ---------------------------------------------------------------- page geometry
# A4 at 400 dpi with the printer's 80-pixel paper margin. Symbols have 4-pixel
# modules (0.254 mm). Between two symbols lies twice a symbol's own margin; the
# page margin is the quiet zone at the page's edges.
page_w=3307 page_h=4677 margin=80
fit() { echo $(((($1 - 2 * margin) + $3) / ($2 + $3))); }  # symbols of size $2 with gap $3 across $1

qr_size=$((177 * 4)) qr_margin=16           # version 40: 177 modules; quiet zone of 4 modules
qr_piece=$((2331 - 4))                       # 2331 bytes in 8-bit mode at level M, less the record head
dm_size=$((144 * 4)) dm_margin=32            # 144 x 144; 8 modules each side (see the probes)
dm_piece=$((1556 - 4))                       # 1556 bytes in base 256, less the record head
qr_cols=$(fit $page_w $qr_size $((2 * qr_margin))) qr_rows=$(fit $page_h $qr_size $((2 * qr_margin)))
dm_cols=$(fit $page_w $dm_size $((2 * dm_margin))) dm_rows=$(fit $page_h $dm_size $((2 * dm_margin)))

# Lays the symbol images $4... out on pages $1-N.png, $2 across and $3 down.
pages_of() {
  local prefix=$1 cols=$2 rows=$3 cut=$4; shift 4
  local per=$((cols * rows)) n=0
  while (($#)); do
    n=$((n + 1))
    local take=$((per < $# ? per : $#))
    montage "${@:1:take}" -tile "${cols}x${rows}" -geometry +0+0 png:- |
      convert - -shave "${cut}x${cut}" -bordercolor white -border $margin -background white \
        -gravity northwest -extent "${page_w}x${page_h}" -type bilevel \
        -units PixelsPerInch -density 400 "$prefix-$n.png"
    shift "$take"
  done
}

cd "$work"
"$tool" payload "$seed" "$bytes" payload.bin
echo "payload: $bytes bytes, seed $seed"

echo "printing zorbel pages"
mkdir zorbel dense
"$build/zorbel-print" --dpi 400 --page a4 --recovery 0 --out zorbel/page payload.bin >zorbel/summary
"$build/zorbel-print" --dpi 400 --page a4 --dense --recovery 0 --out dense/page payload.bin >dense/summary
field() { sed -n "s/^$1: \([0-9]*\).*/\1/p" "$2"; }

echo "encoding QR Code symbols"
mkdir qr
qr_n=$("$tool" chunks payload.bin $qr_piece qr)
for f in qr/c*.bin; do qrencode -v 40 -l M -s 4 -m $((qr_margin / 4)) -8 -o "${f%.bin}.png" <"$f"; done
pages_of qr/page "$qr_cols" "$qr_rows" $qr_margin qr/c*.png

echo "encoding DataMatrix symbols"
mkdir dm
dm_n=$("$tool" chunks payload.bin $dm_piece dm)
for f in dm/c*.bin; do dmtxwrite -s 144x144 -e 8 -d 4 -m $dm_margin -o "${f%.bin}.png" "$f"; done
pages_of dm/page "$dm_cols" "$dm_rows" $dm_margin dm/c*.png

# ---------------------------------------------------------------- probes
# Small cases that tell a reader's limits apart from a fault of the pages.
echo "probing the readers"
mkdir probe
probe_rows=()
probe() { probe_rows+=("| $1 | $2 | $3 |"); }
found() { "$tool" collect payload.bin "$1" probe/joined "${@:2}" | awk '{print $4}'; }
n=0
for f in qr/c*.png; do
  ((n < qr_cols * qr_rows)) || break
  ZXingReader -bytes -format QRCode "$f" >"probe/zq$n" || true
  n=$((n + 1))
done
probe "ZXingReader" "the QR Code symbols of page 1, one image each" "$(found $qr_piece probe/zq*) of $n"
ZXingReader -bytes -format DataMatrix dm/c00000.png >probe/zd1 || true
probe "ZXingReader" "one 144 x 144 DataMatrix symbol alone" "$(found $dm_piece probe/zd1) of 1"
head -c 1000 payload.bin >probe/small.bin
dmtxwrite -s 132x132 -e 8 -d 4 -m $dm_margin -o probe/d132.png probe/small.bin
ZXingReader -bytes -format DataMatrix probe/d132.png >probe/zd2 || true
probe "ZXingReader" "one 132 x 132 DataMatrix symbol alone" "$(cmp -s probe/zd2 probe/small.bin && echo 1 || echo 0) of 1"
montage probe/d132.png probe/d132.png -tile 2x1 -geometry +0+0 probe/d132x2.png
ZXingReader -bytes -format DataMatrix probe/d132x2.png >probe/zd3 || true
cat probe/small.bin probe/small.bin >probe/small2.bin
two=0
cmp -s probe/zd3 probe/small.bin && two=1
cmp -s probe/zd3 probe/small2.bin && two=2
probe "ZXingReader" "two such 132 x 132 symbols side by side in one image" "$two of 2"
for m in 16 $dm_margin; do
  for i in 0 1 2; do dmtxwrite -s 144x144 -e 8 -d 4 -m "$m" -o "probe/r$m-$i.png" "dm/c0000$i.bin"; done
  montage probe/r"$m"-?.png -tile 3x1 -geometry +0+0 png:- | convert - -bordercolor white -border $margin "probe/row$m.png"
  dmtxread "probe/row$m.png" >"probe/dr$m" || true
  probe "dmtxread" "three 144 x 144 DataMatrix symbols in a row, $((2 * m / 4)) modules apart" \
    "$(found $dm_piece "probe/dr$m") of 3"
done

# ---------------------------------------------------------------- reading and timing
load1() { cut -d' ' -f1 /proc/loadavg; }
waited=0
while awk -v l="$(load1)" -v m="$max_load" 'BEGIN { exit !(l > m) }' && ((waited < max_wait)); do
  ((waited == 0)) && echo "waiting up to ${max_wait}s for the 1-minute load ($(load1)) to fall below $max_load"
  sleep 10; waited=$((waited + 10))
done

rows=()
loads=()
# measure LABEL READER PAGES SYMBOLS PER_PAGE PREPARE COMMAND VERIFY
# COMMAND reads every page of the set at once; hyperfine takes the median of
# the runs. VERIFY prints "symbols N found K wrong W bytes B" and leaves a
# joined file in $work/joined when the set was read back.
measure() {
  local label=$1 reader=$2 npages=$3 per_page=$4 prepare=$5 command=$6 verify=$7
  echo "timing: $label, $reader"
  local before; before=$(load1)
  local json=$work/time.json
  hyperfine --style none --output=pipe -i --warmup 1 --min-runs 3 --max-runs 10 --prepare "$prepare" \
    --export-json "$json" "$command" >/dev/null
  local after; after=$(load1)
  local median cpu
  median=$(awk -F': *' '/"median":/ { gsub(/,/, "", $2); print $2; exit }' "$json")
  cpu=$(awk -F': *' '/"user":/ { gsub(/,/, "", $2); u = $2 } /"system":/ { gsub(/,/, "", $2); s = $2 }
                     END { print u + s }' "$json")
  # One more run, outside the timing, whose output is checked.
  local tally; tally=$(eval "$verify")
  read -r _ nsym _ nfound _ nwrong _ nbytes <<<"$tally"
  local same=no
  cmp -s "$work/joined" "$work/payload.bin" && same=yes
  rows+=("$(awk -v l="$label" -v r="$reader" -v p="$npages" -v pp="$per_page" -v f="$nfound" -v n="$nsym" \
    -v w="$nwrong" -v s="$same" -v b="$nbytes" -v m="$median" -v c="$cpu" 'BEGIN {
      printf "| %s | %s | %d | %d | %d of %d%s | %s | %d | %.3f | %.3f | %.0f |", l, r, p, pp, f, n,
        (w > 0 ? " (" w " wrong)" : ""), s, b, m / p, c / p, b / m }')")
  loads+=("$label, $reader: $before before, $after after")
}

zset=("$work"/zorbel/page-*.pcx) dset=("$work"/dense/page-*.pcx)
qset=("$work"/qr/page-*.png) mset=("$work"/dm/page-*.png)
zp=${#zset[@]} dp=${#dset[@]} qp=${#qset[@]} mp=${#mset[@]}
zpages=${zset[*]} dpages=${dset[*]} qpages=${qset[*]} mpages=${mset[*]}

# zorbel stores fragments and the restored file in its working directory, so
# every run starts in an empty scratch folder.
zorbel_verify() {  # SET
  rm -rf "$work/scratch" && mkdir "$work/scratch"
  (cd "$work/scratch" && "$build/zorbel" "$work"/"$1"/page-*.pcx </dev/null >"$work/$1/log" 2>&1) || true
  rm -f "$work/joined"
  if [[ -f $work/scratch/payload.bin ]]; then
    cp "$work/scratch/payload.bin" "$work/joined"
  fi
  if cmp -s "$work/joined" "$work/payload.bin"; then
    echo "symbols $(field blocks "$work/$1/summary") found $(field blocks "$work/$1/summary") wrong 0 bytes $bytes"
  else
    "$tool" fragments "$work/payload.bin" "$(field 'payload bytes per block' "$work/$1/summary")" "$work/scratch" payload
  fi
}
for set in zorbel dense; do
  label="zorbel-print --recovery 0"
  [[ $set == dense ]] && label="zorbel-print --dense"
  pages=$zpages np=$zp
  [[ $set == dense ]] && pages=$dpages np=$dp
  measure "$label" "zorbel" "$np" "$(field 'payload bytes per page' "$set/summary")" \
    "rm -rf $work/scratch && mkdir $work/scratch" \
    "cd $work/scratch && $build/zorbel $pages </dev/null" "zorbel_verify $set"
done

qr_per_page=$((qr_cols * qr_rows * qr_piece))
zbar="zbarimg --nodbus --raw -q -Sdisable -Sqrcode.enable -Sbinary"
measure "QR Code, version 40-M" "zbarimg" "$qp" $qr_per_page : "$zbar $qpages" \
  "$zbar $qpages >qr/zbar.out 2>/dev/null || true; $tool collect payload.bin $qr_piece joined qr/zbar.out"
measure "QR Code, version 40-M" "ZXingReader" "$qp" $qr_per_page : "ZXingReader -bytes -format QRCode $qpages" \
  "ZXingReader -bytes -format QRCode $qpages >qr/zxing.out 2>/dev/null || true; $tool collect payload.bin $qr_piece joined qr/zxing.out"

dm_per_page=$((dm_cols * dm_rows * dm_piece))
measure "DataMatrix, 144 x 144" "dmtxread" "$mp" $dm_per_page : "dmtxread $mpages" \
  "dmtxread $mpages >dm/dmtx.out 2>/dev/null || true; $tool collect payload.bin $dm_piece joined dm/dmtx.out"
measure "DataMatrix, 144 x 144" "ZXingReader" "$mp" $dm_per_page : "ZXingReader -bytes -format DataMatrix $mpages" \
  "ZXingReader -bytes -format DataMatrix $mpages >dm/zxing.out 2>/dev/null || true; $tool collect payload.bin $dm_piece joined dm/zxing.out"

# ---------------------------------------------------------------- report
version() { dpkg-query -W -f '${Version}' "$1" 2>/dev/null || echo unknown; }
table=$(
  echo "| page set | reader | pages | payload bytes per page | symbols read | restored identical | verified payload bytes | s per page (median) | CPU s per page | verified bytes/s |"
  echo "|---|---|--:|--:|--:|:-:|--:|--:|--:|--:|"
  printf '%s\n' "${rows[@]}"
)
mkdir -p "$src/docs"
{
  echo "# zorbel beside QR Code and DataMatrix readers"
  echo
  echo "Generated by"
  echo
  echo '```'
  echo "bash bench/peers.sh"
  echo '```'
  echo
  echo "($(date -u +%Y-%m-%d), commit $(git -C "$src" rev-parse --short HEAD 2>/dev/null || echo unknown);" \
    "seed $seed, payload $bytes bytes; $(nproc) cores, $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1))."
  echo
  echo "$table"
  echo
  echo "## Method"
  echo
  echo "- One payload of $bytes seeded random bytes, the same for every row."
  echo "- zorbel: \`zorbel-print --dpi 400 --page a4 --recovery 0\` (data blocks alone, pitch 15) (and \`--dense\` as a second row),"
  echo "  1-bit PCX pages; \`zorbel\` reads all pages in one batch run (standard input and output not a"
  echo "  terminal) in an empty scratch folder, stores the fragments and joins them into the restored file,"
  echo "  which is compared with the payload. Its payload bytes per page are the printer's own count."
  echo "- QR Code: the payload cut into pieces of $qr_piece bytes, each behind a 4-byte record head (index and"
  echo "  length), so that a symbol holds the 2331 bytes of version 40 at level M in 8-bit mode;"
  echo "  \`qrencode -v 40 -l M -s 4 -m 4 -8\`: 4-pixel modules (0.254 mm), a quiet zone of 4 modules;"
  echo "  $qr_cols x $qr_rows symbols a page, $qr_n symbols."
  echo "- DataMatrix: pieces of $dm_piece bytes behind the same head, 1556 bytes in base 256 in the largest"
  echo "  square symbol; \`dmtxwrite -s 144x144 -e 8 -d 4 -m 32\`: 4-pixel modules, 16 modules between"
  echo "  neighbours (dmtxread misses neighbours set closer; see the probes); $dm_cols x $dm_rows symbols a"
  echo "  page, $dm_n symbols."
  echo "- Symbol pages: ImageMagick \`montage\` and \`convert\` lay the symbols out from the top left inside the"
  echo "  printer's margin of $margin pixels on ${page_w} x ${page_h} pixels (A4 at 400 dpi), 1-bit PNG."
  echo "- Binary data is read as raw bytes: \`zbarimg --raw -Sbinary\`, \`ZXingReader -bytes\`, \`dmtxread\`"
  echo "  (raw by default). Each reader gets only its symbology (\`-Sdisable -Sqrcode.enable\`, \`-format\`)."
  echo "  Every record found in a reader's output is checked against the payload; _verified payload bytes_"
  echo "  count only the payload bytes of records that equal it, never the heads. _restored identical_: the"
  echo "  records joined in index order equal the payload."
  echo "- Timing: \`hyperfine -i --warmup 1 --min-runs 3 --max-runs 10\`, one command per row over all"
  echo "  pages of the set; _s per page_ is the median wall time of the set divided by its pages, _CPU s per"
  echo "  page_ the mean user and system time divided likewise (less sensitive to a busy machine);"
  echo "  _verified bytes/s_ is verified payload bytes over the median wall time. The output that is checked"
  echo "  comes from one more run of the same command."
  echo "- Versions: zbar-tools $(version zbar-tools), zxing-cpp-tools $(version zxing-cpp-tools)," \
    "dmtx-utils $(version dmtx-utils), qrencode $(version qrencode), imagemagick $(version imagemagick)," \
    "hyperfine $(version hyperfine)."
  echo "- Load: the machine is shared by several developers. 1-minute load average before and after each"
  echo "  row's timing (waited ${waited} s of at most ${max_wait} s for it to fall below $max_load first):"
  printf '  %s;\n' "${loads[@]}" | sed '$ s/;$/./'
  echo
  echo "## Probes"
  echo
  echo "| reader | case | symbols read |"
  echo "|---|---|--:|"
  printf '%s\n' "${probe_rows[@]}"
  echo
  cat "$src/bench/peers/notes.md"
} >"$src/docs/peers.md"

echo
echo "$table"
echo
echo "wrote $src/docs/peers.md"
