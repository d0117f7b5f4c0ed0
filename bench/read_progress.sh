#!/usr/bin/env bash
# zorbel's progress line, measured: a file of about 109 A4 pages printed as
# a PDF by zorbel-print, restored with -q once with standard error at a real
# terminal (tmux, the line shown) and once into a file (no line). Prints
# both times, and what the line said at about every tenth of the time
# against what was really left.
#
#   bash bench/read_progress.sh [BUILD_DIR] [BYTES]
#
# BYTES defaults to 1990000 (109 pages at the default layout). Needs tmux.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
bytes=${2:-1990000}
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }
work=$(mktemp -d /tmp/zorbel-read-progress.XXXXXX)
sock=zorbel-read-progress-$$
t() { tmux -L "$sock" -f /dev/null "$@"; }
trap 't kill-server >/dev/null 2>&1; cd /; sleep 0.3; rm -rf "$work"' EXIT
cd "$work"
head -c "$bytes" /dev/urandom >data.bin
"$build/zorbel-print" --format pdf data.bin >print.log
now() { date +%s.%N; }

mkdir piped term
start=$(now)
(cd piped && "$build/zorbel" -q ../data.pdf 2>err.txt)
piped=$(echo "$(now) - $start" | bc)
grep -q "Seite" piped/err.txt && { echo "a progress line went into a file"; exit 1; }
cmp -s data.bin piped/data.bin || { echo "the piped run did not restore the file"; exit 1; }

t new-session -d -s main -x 120 -y 25 -c "$work/term" \
  "env -i PATH=$PATH HOME=$work TERM=screen LC_ALL=C.UTF-8 PS1='$ ' bash --norc --noprofile"
for ((i = 0; i < 100; i++)); do t capture-pane -p -t main | grep -qF '$' && break; sleep 0.1; done
start=$(now)
t send-keys -t main "$build/zorbel -q ../data.pdf; echo rc=\$? >../rc.txt" Enter
: >seen.txt
last=""
until [ -s rc.txt ]; do
  line=$(t capture-pane -p -t main | grep -oE "zorbel: Seite [0-9]+ von [0-9]+, .*" | head -1 || true)
  if [ -n "$line" ] && [ "$line" != "$last" ]; then
    echo "$(echo "$(now) - $start" | bc) $line" >>seen.txt
    last=$line
  fi
  sleep 0.2
done
terminal=$(echo "$(now) - $start" | bc)
cmp -s data.bin term/data.bin || { echo "the terminal run did not restore the file"; exit 1; }

echo "file: $bytes bytes, $(sed -n 's/^pages: //p' print.log) pages"
printf 'into a file (no progress line): %.1f s\nat a terminal (progress line):  %.1f s\n' "$piped" "$terminal"
echo "what the line said, at about every tenth of the time, and what was left:"
n=$(wc -l <seen.txt)
awk -v total="$terminal" -v n="$n" 'NR % int(n / 10 + 1) == 1 {
  at = $1; $1 = ""; left = total - at
  printf "  at %5.1f s: %s   (%.1f s left)\n", at, substr($0, 2), left
}' seen.txt
