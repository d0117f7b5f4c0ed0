#!/usr/bin/env bash
# zorbel over printed pages in a real terminal (tmux at 80 x 25): the block
# counter in row 17, the final screen left in place after the run (no
# alternate screen), and under -e the question boxes of a damaged block,
# centred, answered with j, after which the block is stored.
# Called as: bash e2e_tmux.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/terminal.sh"
terminal_setup e2e
build=$(cd "$1" 2>/dev/null && pwd)
for b in zorbel zorbel-print zorbel-scan; do
  [ -x "$build/$b" ] || { echo "FAIL: $build/$b missing"; exit 1; }
done
cd "$scratch" || exit 1

# ------------------------------------------------------------------ the pages

# A few blocks on one clean page.
head -c 8000 /dev/urandom >two.dat
"$build/zorbel-print" --recovery 0 --out clean two.dat >print.log || fail "zorbel-print failed"
blocks=$(sed -n 's/^blocks: //p' print.log)
[ -e clean-2.pcx ] && fail "the clean file should fit on one page"
((blocks >= 2)) || fail "the clean file should make several blocks, not '$blocks'"

# One block whose data cells lose a band of about ten lines: printed as PBM,
# the band cleared inside the frame (line marks and frame kept), then made a
# PCX by the scan simulator's identity channel.
head -c 1000 /dev/urandom >one.dat
"$build/zorbel-print" --recovery 0 --format pbm --out dmg one.dat >print.log || fail "zorbel-print --format pbm failed"
grep -qx "blocks: 1" print.log || fail "one.dat should make one block: $(cat print.log)"
pbm=dmg-1.pbm
hdr=$(head -2 "$pbm" | wc -c)
read -r width height < <(sed -n 2p "$pbm")
bpl=$(((width + 7) / 8))
byte_at() { od -An -tu1 -j "$1" -N1 "$pbm" | tr -d ' '; }
# The block's top edge: the first ink at a quarter of the width, from the top.
top=-1
for ((y = 0; y < height; y += 2)); do
  [ "$(byte_at $((hdr + y * bpl + width / 32)))" != 0 ] && { top=$y; break; }
done
((top >= 0)) || fail "no block on $pbm"
# Its left and right ends: the first and last ink bytes of a row inside the top edge.
row=$(od -An -tu1 -v -j $((hdr + (top + 10) * bpl)) -N "$bpl" "$pbm" | tr -s ' ' '\n' | grep -v '^$' | grep -n '^255$')
first=$(($(head -1 <<<"$row" | cut -d: -f1) - 1))
last=$(($(tail -1 <<<"$row" | cut -d: -f1) - 1))
# 64 pixels inside the frame's ends lie between the line marks and the cells.
from=$((first + 8))
count=$((last - 8 - from))
for ((y = top + 200; y < top + 260; y++)); do
  head -c "$count" /dev/zero | dd of="$pbm" bs=1 seek=$((hdr + y * bpl + from)) conv=notrunc status=none
done
"$build/zorbel-scan" "$pbm" dmg-1.pcx >/dev/null || fail "zorbel-scan failed"

# ---------------------------------------------------------------- the terminal

mkdir run1 run2
t new-session -d -s main -x 80 -y 25 -c "$scratch" \
  "env -i PATH=$PATH HOME=$scratch TERM=screen LC_ALL=C.UTF-8 PS1='$ ' bash --norc --noprofile"
t resize-window -t main -x 80 -y 25 >/dev/null 2>&1
wait_for '$' 60 || exit 1

# One run over the clean page: the counter in row 17, the final screen kept.
t send-keys -t main "cd run1 && $build/zorbel ../clean-1.pcx; echo rc=\$?; cd .." Enter
wait_for "rc=0" 60 || exit 1
expect_cells 1 31 " VORTALIN r3.1 "
expect_cells 17 1 "║ $blocks Blöcke gelesen und ok"
expect_cells 20 1 "╚"
[ "$(t display -p -t main '#{alternate_on}')" = 0 ] || fail "the run left the alternate screen on"
cmp -s two.dat run1/two.dat || fail "the clean page did not restore two.dat"

# Under -e the damaged block is put to the user: every question box stands
# centred in rows 10 to 13 and is answered with j; the block is then stored.
t send-keys -t main "clear" Enter
sleep 0.3
t send-keys -t main "cd run2 && $build/zorbel -e ../dmg-1.pcx; echo rc=\$?; cd .." Enter
questions=0
asked=""
for ((i = 0; i < 50; i++)); do
  wait_for_box_or_end=0
  # Lines that no pass reads take long under the sanitizers: up to 5 minutes.
  for ((k = 0; k < 3000; k++)); do
    s=$(screen)
    if grep -qF "MELDUNG" <<<"$s"; then wait_for_box_or_end=1; break; fi
    # "rc=" followed by a digit: the typed command line shows "rc=$?".
    if grep -qE "rc=[0-9]" <<<"$s"; then wait_for_box_or_end=2; break; fi
    sleep 0.1
  done
  ((wait_for_box_or_end == 2)) && break
  if ((wait_for_box_or_end == 0)); then
    fail "neither a question nor the end of the run"
    screen
    break
  fi
  text=""
  for q in "Fehler im Block, für ignorieren drücken Sie die Taste j" \
    "Block CRC falsch, für ignorieren drücken Sie die Taste j"; do
    grep -qF "$q" <<<"$s" && text=$q
  done
  if [ -z "$text" ]; then
    fail "a box that is no question of -e"
    screen
    break
  fi
  # The box: inner width len = text + 2 (at least 22), left edge at 40 - len/2 - 1.
  len=$((${#text} + 2))
  x1=$((40 - len / 2 - 1))
  x2=$((x1 + len + 1))
  expect_cells 10 "$x1" "╔═"
  expect_cells 10 "$x2" "╗"
  expect_cells 11 "$x1" "║${text}  ║"
  expect_cells 12 "$x1" "║-->Taste drücken"
  expect_cells 13 "$x1" "╚═"
  expect_cells 13 "$x2" "╝"
  questions=$((questions + 1))
  asked+="  $text"$'\n'
  t send-keys -t main j
  # The box closes before the next one can open.
  for ((k = 0; k < 100; k++)); do
    screen | grep -qF "MELDUNG" || break
    sleep 0.05
  done
done
wait_for "rc=0" 60 || exit 1
((questions >= 1)) || fail "the damaged block raised no question"
expect_cells 17 1 "║ 1 Block gelesen und ok"
[ -e run2/one.dat ] || fail "the block accepted with j was not stored and restored"
[ -e run2/one.inf ] && fail "the info file was left after the restore"

if ((failures > 0)); then
  echo "last screen:"
  screen
  echo "$failures check(s) failed"
  exit 1
fi
echo "e2e tmux checks passed; questions answered with j:"
printf '%s' "$asked"
