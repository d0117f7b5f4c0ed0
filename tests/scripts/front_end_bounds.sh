#!/usr/bin/env bash
# The scanner front end never blocks or balloons, and many pages cost
# linear time: zorbel on a FIFO and a directory, small files that claim huge
# pages (a 2 MB PNG of 16383 x 16383 RGBA at 16 bits, progressive and CMYK
# JPEG frames of that size), a TIFF of 5000 and a PDF of 10,000 small pages,
# and PDF pages that draw for ever. Each run's command, seconds and peak
# memory are printed. The bounds are generous on purpose (a hang or a
# blow-up fails, a slow machine does not): minutes where a run takes
# seconds, a gigabyte where it takes megabytes.
# Called as: bash front_end_bounds.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/checks.sh"
build=$(cd "$1" && pwd)
zorbel=$build/zorbel
need_programs "$zorbel"
for tool in gs tiffcp python3 convert mkfifo; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -x /usr/bin/time ] || { echo "skipped: /usr/bin/time is not installed"; exit 77; }
# Under the address sanitizer no memory limit can be set on the drawing child.
sanitized=0
ldd "$zorbel" 2>/dev/null | grep -q 'libasan' && sanitized=1
work=$(mktemp -d /tmp/zorbel-front-end-bounds.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# bounded NAME SECONDS MEGABYTES STATUS FILE...: zorbel on the files in a
# fresh directory, at most SECONDS by the clock and MEGABYTES of peak memory
# (its drawing children included), ending with STATUS. Prints the command,
# the seconds and the peak memory.
bounded() {
  local name=$1 secs=$2 mb=$3 want=$4
  shift 4
  rm -rf run && mkdir run
  (cd run && timeout -s KILL "$secs" /usr/bin/time -f "%e %M" -o ../time.txt "$zorbel" "$@" </dev/null >out.txt 2>err.txt)
  local got=$?
  if [ "$got" -eq 137 ] || [ "$got" -eq 124 ]; then
    bad "$name: not done after $secs s: zorbel $*"
    return
  fi
  local t m
  read -r t m < <(tail -1 time.txt)
  printf '%-44s %7.2f s %7d MB   zorbel %s\n' "$name" "$t" $((m / 1024)) "$*"
  [ "$got" -eq "$want" ] && ok || { bad "$name: status $got, wanted $want"; tail -5 run/out.txt; }
  [ $((m / 1024)) -le "$mb" ] && ok || bad "$name: $((m / 1024)) MB at the peak, more than $mb"
  [ ! -s run/err.txt ] && ok || { bad "$name: something on standard error"; head -3 run/err.txt; }
}

# ------------------------------------------------- item: never blocks

mkfifo pipe.png
mkdir folder
bounded "a FIFO named as a scan" 60 200 4 ../pipe.png
has run/out.txt "^MELDUNG: ../pipe.png ist keine gewöhnliche Datei$"
bounded "a directory named as a scan" 60 200 4 ../folder
has run/out.txt "^MELDUNG: ../folder ist ein Verzeichnis, keine Bilddatei$"

# ------------------------------------------------ item: never balloons

# The PNG of the issue: 16383 x 16383 RGBA at 16 bits, every sample 0, in
# 2 MB. Deflate blocks of whole rows after a full flush are all alike, so the
# 2 GB of rows are compressed once and repeated.
python3 - <<'EOF'
import struct, zlib
w = h = 16383
row = 1 + w * 8
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
c = zlib.compressobj(9, zlib.DEFLATED, -15)
rows = 64
block = bytes(row * rows)
first = c.compress(block) + c.flush(zlib.Z_FULL_FLUSH)
again = c.compress(block) + c.flush(zlib.Z_FULL_FLUSH)
n = h // rows
rest = c.compress(bytes(row * (h - n * rows))) + c.flush()
total = row * h  # all zero bytes: Adler-32 is (count mod 65521) << 16 | 1
data = b"\x78\xda" + first + again * (n - 1) + rest + struct.pack(">I", (total % 65521) << 16 | 1)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 16, 6, 0, 0, 0))
open("huge.png", "wb").write(png + chunk(b"IDAT", data) + chunk(b"IEND", b""))
EOF
echo "huge.png: $(stat -c %s huge.png) bytes"
bounded "PNG 16383 x 16383 RGBA 16 bits (2 MB)" 120 1024 4 ../huge.png
has run/out.txt "^MELDUNG: Das Bild ../huge.png ist größer als A3 bei 1200 dpi$"

# JPEG frames that claim 16383 x 16383, and A3 at 1100 dpi, over a small
# file's data (libjpeg fills what is missing).
convert -size 64x64 xc:white -interlace JPEG small-progressive.jpg
convert -size 64x64 xc:white -colorspace CMYK small-cmyk.jpg
claim() {  # claim IN OUT WIDTH HEIGHT: the frame header's size set
  python3 - "$@" <<'EOF'
import sys
d = bytearray(open(sys.argv[1], "rb").read())
i = 2
while d[i + 1] not in (0xC0, 0xC1, 0xC2): i += 2 + (d[i + 2] << 8 | d[i + 3])
d[i + 5:i + 9] = int(sys.argv[4]).to_bytes(2, "big") + int(sys.argv[3]).to_bytes(2, "big")
open(sys.argv[2], "wb").write(d)
EOF
}
claim small-progressive.jpg progressive.jpg 16383 16383
claim small-cmyk.jpg cmyk.jpg 16383 16383
claim small-progressive.jpg progressive-a3.jpg 12870 18190
claim small-cmyk.jpg cmyk-a3.jpg 12870 18190
bounded "progressive JPEG 16383 x 16383" 120 1024 4 ../progressive.jpg
has run/out.txt "^MELDUNG: Das Bild ../progressive.jpg ist größer als A3 bei 1200 dpi$"
bounded "CMYK JPEG 16383 x 16383" 120 1024 4 ../cmyk.jpg
bounded "progressive JPEG, A3 at 1100 dpi" 120 1024 4 ../progressive-a3.jpg
has run/out.txt "^MELDUNG: Das Bild ../progressive-a3.jpg ist zu groß für den Speicher$"
# The gray page of 234 MB is made, the CMYK rows come one at a time (and end
# in the first of them: the data is a small image's).
bounded "CMYK JPEG, A3 at 1100 dpi" 120 1024 4 ../cmyk-a3.jpg

# ------------------------------------------- item: many pages, linear

convert -size 64x64 xc:white -depth 1 page.tif
# shellcheck disable=SC2046  # one name per page on purpose
tiffcp $(yes page.tif | head -1000) pages-1000.tif
# shellcheck disable=SC2046
tiffcp $(yes page.tif | head -5000) pages-5000.tif
gs_pages() { gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dDEVICEWIDTHPOINTS=72 -dDEVICEHEIGHTPOINTS=72 \
  -dFIXEDMEDIA -o "$2" -c "1 1 $1 { pop showpage } for"; }
gs_pages 1000 pages-1000.pdf
gs_pages 10000 pages-10000.pdf
bounded "TIFF of 1000 pages of 64 x 64" 120 1024 4 ../pages-1000.tif
bounded "TIFF of 5000 pages of 64 x 64" 300 1024 4 ../pages-5000.tif
[ "$(grep -c '^Ende der Suche in ../pages-5000.tif\[' run/out.txt)" -eq 5000 ] && ok || bad "not every TIFF page searched"
has run/out.txt "^Ende der Suche in ../pages-5000.tif\[5000\]$"
bounded "PDF of 1000 one-inch pages" 120 1024 4 ../pages-1000.pdf
bounded "PDF of 10,000 one-inch pages" 300 1024 4 ../pages-10000.pdf
[ "$(grep -c '^Ende der Suche in ../pages-10000.pdf\[' run/out.txt)" -eq 10000 ] && ok || bad "not every PDF page searched"

# ------------------------------------- item: a page that draws for ever

# One-inch pages: thirty million path segments stroked at once (some 800 MB
# of path for poppler: past the drawing's memory), and two million fills of
# the whole page (minutes of drawing, some 13,000 fills a second); after each
# a page that draws.
pdf_page() {  # pdf_page OUT OPERATION COUNT: a page of COUNT times OPERATION, then a blank page
  python3 - "$@" <<'EOF'
import sys, zlib
op, n = sys.argv[2].encode() + b"\n", int(sys.argv[3])
c = zlib.compressobj(9)
block = op * 65536
stream = c.compress(b"0 0 m\n") + b"".join(c.compress(block) for _ in range(n // 65536)) + c.compress(b"S\n") + c.flush()
objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R >>",
        b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(stream) + stream + b"\nendstream",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>"]
out, at = bytearray(b"%PDF-1.4\n"), []
for i, o in enumerate(objs):
    at.append(len(out))
    out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
x = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1) + b"".join(b"%010d 00000 n \n" % a for a in at)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, x)
open(sys.argv[1], "wb").write(out)
EOF
}
pdf_page paths.pdf "10 10 l 20 10 l" 15000000
pdf_page fills.pdf "0 0 72 72 re f" 2097152
if [ "$sanitized" -eq 0 ]; then
  bounded "PDF page of 30 million path segments" 300 1024 4 ../paths.pdf
  has run/out.txt "^MELDUNG: Das Bild ../paths.pdf\[1\] ist zu groß für den Speicher$"
else
  bounded "PDF page of 30 million path segments (no limit)" 300 16384 4 ../paths.pdf
fi
has run/out.txt "^Ende der Suche in ../paths.pdf\[2\]$"
bounded "PDF page of 2,097,152 fills" 300 1024 4 ../fills.pdf
has run/out.txt "^MELDUNG: Die Seite ../fills.pdf\[1\] braucht zum Zeichnen länger als 20 s$"
has run/out.txt "^Ende der Suche in ../fills.pdf\[2\]$"
[ -z "$(pgrep -f -- "$zorbel ../fills.pdf" 2>/dev/null)" ] && ok || bad "a drawing child is left"

report front_end_bounds
