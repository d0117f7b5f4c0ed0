# Shared by the real-terminal tests: a private tmux server, a scratch
# directory removed at exit, and reading the 80 x 25 screen.
# Source it, then call terminal_setup NAME; `t` is tmux on the private socket.

export LC_ALL=C.UTF-8  # ${var:offset:length} then counts characters, not bytes

terminal_setup() {
  if ! command -v tmux >/dev/null 2>&1; then
    echo "tmux is not installed: skipped"
    exit 77
  fi
  sock=zorbel-$1-$$
  scratch=$(mktemp -d)
  failures=0
  trap terminal_cleanup EXIT
}

t() { tmux -L "$sock" -f /dev/null "$@"; }

terminal_cleanup() {
  t kill-server >/dev/null 2>&1
  cd / && sleep 0.2  # the session's shell may still be leaving the directory
  rm -rf "$scratch"
}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

screen() { t capture-pane -p -t main; }

# Waits until the screen shows the text, up to $2 seconds (default 10).
wait_for() {
  local i tenths=$((${2:-10} * 10))
  for ((i = 0; i < tenths; i++)); do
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

# Starts a plain shell in an 80 x 25 terminal in $scratch, as a user's
# terminal has it, and waits for its prompt.
terminal_shell() {
  t new-session -d -s main -x 80 -y 25 -c "$scratch" \
    "env -i PATH=$PATH HOME=$scratch TERM=screen LC_ALL=C.UTF-8 PS1='$ ' bash --norc --noprofile"
  t resize-window -t main -x 80 -y 25 >/dev/null 2>&1
  wait_for '$' 60
}

# Runs a command line in the shell of terminal_shell and waits for its end;
# $2 seconds at most. Each command ends with a mark of its own ("rc3=0"),
# since the screen may still show the last one's before the terminal has
# cleared it; the status is left in $at_rc.
marks=0
at_terminal() {
  marks=$((marks + 1))
  t send-keys -t main "clear; $1; echo rc$marks=\$?" Enter
  local i
  for ((i = 0; i < ${2:-120} * 10; i++)); do
    at_rc=$(screen | sed -n "s/^rc$marks=\([0-9]*\).*/\1/p" | head -1)
    [ -n "$at_rc" ] && return 0
    sleep 0.1
  done
  fail "no end of: $1"
  return 1
}
