#!/usr/bin/env bash
# What a restore costs at a terminal against batch mode: a file printed by
# zorbel-print as a PDF of about 109 clean pages, restored once with the
# transcript to a file (batch mode) and once in a real terminal (tmux at
# 80 x 25), where zorbel waits 700 ms after every failed attempt so that a
# person can read the status row. Prints both times, their ratio and the
# failed attempts of the batch transcript by their text.
#
#   bash bench/terminal_ratio.sh [BUILD_DIR] [BYTES] [-- zorbel-print options]
#
# BYTES defaults to 1990000 (109 A4 pages at the default layout). Takes
# about a minute more than the terminal run itself; needs tmux.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
bytes=${2:-1990000}
shift $(($# >= 2 ? 2 : $#))
[ "${1:-}" = "--" ] && shift
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }
work=$(mktemp -d /tmp/zorbel-ratio.XXXXXX)
sock=zorbel-ratio-$$
t() { tmux -L "$sock" -f /dev/null "$@"; }
# The session's shell may still be leaving the directory when the server goes.
trap 't kill-server >/dev/null 2>&1; cd /; sleep 0.3; rm -rf "$work"' EXIT
cd "$work"

head -c "$bytes" /dev/urandom >data.bin
"$build/zorbel-print" --format pdf "$@" data.bin >print.log
pages=$(sed -n 's/^pages: //p' print.log)

now() { date +%s.%N; }
mkdir batch term
start=$(now)
(cd batch && "$build/zorbel" ../data.pdf >transcript.txt </dev/null) || true
batch=$(echo "$(now) - $start" | bc)
cmp -s data.bin batch/data.bin || { echo "batch mode did not restore the file"; exit 1; }

t new-session -d -s main -x 80 -y 25 -c "$work/term" \
  "env -i PATH=$PATH HOME=$work TERM=screen LC_ALL=C.UTF-8 PS1='$ ' bash --norc --noprofile"
# The shell's prompt first, so that its start is not counted.
for ((i = 0; i < 100; i++)); do t capture-pane -p -t main | grep -qF '$' && break; sleep 0.1; done
# The run times itself at the terminal: the polling below adds nothing.
t send-keys -t main "/usr/bin/time -f %e -o ../term.time $build/zorbel ../data.pdf; echo rc=\$? >../term.rc" Enter
until [ -s term.rc ]; do sleep 0.2; done
terminal=$(tail -n 1 term.time)
cmp -s data.bin term/data.bin || { echo "the terminal run did not restore the file"; exit 1; }

echo "file: $bytes bytes, $pages pages (zorbel-print --format pdf $*)"
printf 'batch mode: %.1f s\nterminal:   %.1f s\nratio:      %.2f\n' "$batch" "$terminal" \
  "$(echo "$terminal / $batch" | bc -l)"
echo "failed attempts in the batch transcript (each costs 700 ms at a terminal):"
grep -E "ignoriert|keine Datenfelder mehr|ist zu klein|nicht ok" batch/transcript.txt | sort | uniq -c | sort -rn || true
