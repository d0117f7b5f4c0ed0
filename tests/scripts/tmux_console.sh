#!/usr/bin/env bash
# zorbel in a real terminal: tmux at 80 x 25, keys sent with send-keys, the
# screen read with capture-pane. Checks the usage box's place, that a key
# closes it and the help text follows, and that Ctrl-C ends a run with status 1
# and leaves a terminal that echoes again.
# Called as: bash tmux_console.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/terminal.sh"
terminal_setup run
bin=$(cd "$1" 2>/dev/null && pwd)/zorbel
[ -x "$bin" ] || { echo "FAIL: $bin missing"; exit 1; }

t new-session -d -s main -x 80 -y 25 -c "$scratch" \
  "env -i PATH=$PATH HOME=$scratch TERM=screen LC_ALL=C.UTF-8 PS1='$ ' bash --norc --noprofile"
t resize-window -t main -x 80 -y 25 >/dev/null 2>&1
wait_for '$' || exit 1

# No arguments in an empty directory: the frame, then the usage box waiting for a
# key; nothing found, so status 4.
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
wait_for "rc=4" || exit 1
out=$(screen)
help='Leider wurde keine gültige PCX-Datei gefunden.
Aufrufbeispiel:  zorbel beispiel.pcx
oder          :  zorbel -i beispiel.pcx
Mit der Option -i werden invertierte Scanner-Dateien gelesen.
Es können auch mehrere Dateien angegeben werden.
Mit -e können Fehler ignoriert werden, nur für Notfälle!
rc=4'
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
# The error line on standard error is for runs without a terminal only.
screen | grep -qF "zorbel: stopped" && fail "the batch error line on the terminal"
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
