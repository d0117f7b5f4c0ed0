#!/usr/bin/env bash
# Draws the damage curves from a recovery_lines TSV with the cells lost0..lost3
# and blots1..blots8: share of files restored, one line per recovery setting.
#   bash bench/recovery/plot.sh RUN.tsv OUT.png
set -euo pipefail
tsv=$1
out=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
configs=$(grep -v '^#' "$tsv" | tail -n +2 | cut -f2 | awk '!seen[$0]++')
for kind in lost blots; do
  : >"$tmp/$kind.dat"
  for c in $configs; do
    label=$([ "$c" = none ] && echo "without recovery blocks" || echo "groups of ${c%%:*}, ${c##*:} recovery blocks")
    echo "\"$label\"" >>"$tmp/$kind.dat"
    grep -v '^#' "$tsv" | awk -F'\t' -v k="$kind" -v c="$c" \
      'index($1, k) == 1 && $2 == c { x = substr($1, length(k) + 1); printf "%s %.1f\n", x, 100 * $4 / $3 }' |
      sort -n >>"$tmp/$kind.dat"
    printf '\n\n' >>"$tmp/$kind.dat"
  done
done
n=$(echo "$configs" | wc -l)
gnuplot <<GP
set terminal pngcairo size 1100,420 font ",10"
set output "$out"
set multiplot layout 1,2
set grid
set key top right
set yrange [-5:105]
set ylabel "files restored (%)"
set title "10-page file: 10 mm ink blots on every page"
set xlabel "blots a page"
plot for [i=0:$((n - 1))] "$tmp/blots.dat" index i using 1:2 with linespoints lw 2 title columnheader(1)
set title "10-page file: pages lost"
set xlabel "pages lost"
set xtics 1
plot for [i=0:$((n - 1))] "$tmp/lost.dat" index i using 1:2 with linespoints lw 2 title columnheader(1)
unset multiplot
GP
