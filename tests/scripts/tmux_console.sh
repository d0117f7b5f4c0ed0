#!/usr/bin/env bash
# zorbel in a real terminal: tmux at 80 x 25, keys sent with send-keys, the
# screen read with capture-pane. Checks the usage box's place, that a key
# closes it and the help text follows, and that Ctrl-C ends a run with status 1
# and leaves a terminal that echoes again.
# Called as: bash tmux_console.sh BUILD_DIR SOURCE_DIR
set -u
bin=$(cd "$1" 2>/dev/null && pwd)/zorbel
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: skipped"
  exit 77
fi
[ -x "$bin" ] || { echo "FAIL: $bin missing"; exit 1; }

export LC_ALL=C.UTF-8  # ${var:offset:length} then counts characters, not bytes
sock=zorbel-run-$$
scratch=$(mktemp -d)
t() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() {
  t kill-server >/dev/null 2>&1
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
screen() { t capture-pane -p -t main; }
# Waits until the screen shows the text, up to 10 seconds.
wait_for() {
  local i
  for ((i = 0; i < 100; i++)); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "the screen never showed: $1"
  screen
  return 1
}
# Characters of screen row $1 (1-based) from column $2 (1-based), $3 long.
cells() {
  local line
  line=$(screen | sed -n "${1}p")
  printf '%s' "${line:$(($2 - 1)):$3}"
}
expect_cells() {
  local got
  got=$(cells "$1" "$2" "${#3}")
  [ "$got" = "$3" ] || fail "row $1, column $2: expected '$3', got '$got'"
}

t new-session -d -s main -x 80 -y 25 -c "$scratch" \
  "env -i PATH=$PATH HOME=$scratch TERM=screen LC_ALL=C.UTF-8 PS1='$ ' bash --norc --noprofile"
t resize-window -t main -x 80 -y 25 >/dev/null 2>&1
wait_for '$' || exit 1

# No arguments in an empty directory: the frame, then the usage box waiting for a key.
t send-keys -t main "$bin; echo rc=\$?" Enter
wait_for "MELDUNG" || exit 1
usage='Aufruf: zorbel <(-i)> <name1.pcx> <name2.pcx> ... '
# The box: inner width len = text + 2 (at least 22), left edge at 40 - len/2 - 1,
# rows 10 to 13, " MELDUNG " centred in the top edge.
len=$((${#usage} + 2))
((len < 22)) && len=22
x1=$((40 - len / 2 - 1))
x2=$((x1 + len + 1))
expect_cells 1 1 "╔"
expect_cells 1 31 " VORTALIN r3.1 "
expect_cells 1 75 "╗"
expect_cells 20 1 "╚"
expect_cells 10 "$x1" "╔═"
expect_cells 10 $(((x1 + x2) / 2 - 4)) " MELDUNG "
expect_cells 10 "$x2" "╗"
expect_cells 11 "$x1" "║${usage}  ║"
expect_cells 12 "$x1" "║-->Taste drücken"
expect_cells 12 "$x2" "║"
expect_cells 13 "$x1" "╚═"
expect_cells 13 "$x2" "╝"
expect_cells 10 $((x1 - 1)) " ╔"  # nothing of the box left of x1
screen | grep -qF "rc=" && fail "the run ended before a key was pressed"

t send-keys -t main x
wait_for "rc=0" || exit 1
out=$(screen)
help='Leider wurde keine gültige PCX-Datei gefunden.
Aufrufbeispiel:  zorbel beispiel.pcx
oder          :  zorbel -i beispiel.pcx
Mit der Option -i werden invertierte Scanner-Dateien gelesen.
Es können auch mehrere Dateien angegeben werden.
Mit -e können Fehler ignoriert werden, nur für Notfälle!
rc=0'
case "$out" in
  *"$help"*) ;;
  *) fail "the six-line help text does not follow the box"; echo "$out" ;;
esac
grep -qF "MELDUNG" <<<"$out" && fail "the usage box is still on the screen"

# A long argument list, each image missing: the run waits in the first box;
# Ctrl-C there ends it with status 1 and the terminal as it was.
t send-keys -t main "clear" Enter
sleep 0.2
t send-keys -t main "$bin \$(seq -f 'missing%g.pcx' 3000); echo rc=\$?" Enter
wait_for "MELDUNG" || exit 1
t send-keys -t main C-c
wait_for "rc=1" || exit 1
screen | grep -qF "zorbel stopped by CTRL-C" || fail "no Ctrl-C text"
t send-keys -t main "echo typed-text-is-seen"
wait_for "$ echo typed-text-is-seen" || fail "typed text is not echoed after Ctrl-C"
t send-keys -t main Enter
t send-keys -t main "echo sum=\$((6*7))" Enter
wait_for "sum=42" || fail "the shell does not run commands after Ctrl-C"


if ((failures > 0)); then
  echo "last screen:"
  screen
  echo "$failures check(s) failed"
  exit 1
fi
echo "tmux console checks passed"
