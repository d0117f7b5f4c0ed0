#!/usr/bin/env bash
# A 100-page restore read with -j 1 and with -j 2 on two cores: from the PCX
# pages zorbel-print makes, and from gray PNG pages rendered from its PDF at
# 400 dpi (what a scanner saves). Prints the seconds of each run (the best
# of three), the ratio, and whether the transcripts and files are the same.
#
#   bash bench/parallel.sh [BUILD_DIR] [CORES]   (default build/, cores 0,1)
#
# Needs Ghostscript for the gray pages. Runs in a directory under /tmp.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cores=${2:-0,1}
zorbel=$build/zorbel
print=$build/zorbel-print
work=$(mktemp -d /tmp/zorbel-parallel-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 100 pages of the default layout with recovery blocks: about 1.8 MB.
head -c 1820000 /dev/urandom >file.bin
"$print" --out pcx/p file.bin >/dev/null 2>&1 || { mkdir -p pcx && "$print" --out pcx/p file.bin >/dev/null; }
echo "PCX pages: $(ls pcx/*.pcx | wc -l)"
have_gs=0
if command -v gs >/dev/null 2>&1; then
  have_gs=1
  "$print" --format pdf --out doc file.bin >/dev/null
  mkdir -p png
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r400 -o png/p-%03d.png doc.pdf
  echo "gray PNG pages: $(ls png/*.png | wc -l)"
fi

# best SET JOBS: the shortest wall time of three runs, in seconds; the last
# run's directory stays as SET-JOBS for the comparison.
best() {
  local set=$1 jobs=$2 best="" t
  for _ in 1 2 3; do
    rm -rf "$set-$jobs" && mkdir "$set-$jobs"
    (cd "$set-$jobs" && /usr/bin/time -o ../time.txt -f %e taskset -c "$cores" "$zorbel" -j "$jobs" ../"$set"/* \
       </dev/null >out.txt 2>err.txt) || true
    t=$(tail -n1 time.txt)
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}

compare() {
  local set=$1
  local one two
  one=$(best "$set" 1)
  two=$(best "$set" 2)
  local same=no
  diff -r -x 'scn??????' "$set-1" "$set-2" >/dev/null && cmp -s "$set-1/file.bin" file.bin && same=yes
  printf '%-9s -j 1: %6.2f s   -j 2: %6.2f s   ratio %.2f   same output and file restored: %s\n' "$set" "$one" "$two" \
    "$(awk "BEGIN{print $one / $two}")" "$same"
}

echo "cores: $cores ($(nproc) on the machine; load $(cut -d' ' -f1-3 /proc/loadavg))"
compare pcx
[ "$have_gs" -eq 1 ] && compare png
