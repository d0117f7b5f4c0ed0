#!/usr/bin/env bash
# A batch run (no terminal) stopped by a signal: Ctrl-C (SIGINT) and SIGTERM
# end it with status 1, the stop text as a line of its own on standard output
# and, as for every fatal error without a terminal, "zorbel: ..." on standard
# error, where a script looks for it.
# Called as: bash batch_interrupt.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/checks.sh"
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
zorbel=$build/zorbel
need_programs "$zorbel"
work=$(mktemp -d /tmp/zorbel-batch-interrupt.XXXXXX)
pid=
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1

page=$source_dir/examples/about-1.pcx
# A run far longer than the test: the same page a thousand times.
pages=()
for ((i = 0; i < 1000; i++)); do pages+=("$page"); done

# SIGNAL, the text on standard output, the text on standard error.
while IFS='|' read -r sig stdout_text stderr_text; do
  # The last run's transcript must not count as this one's being under way.
  rm -rf run out.txt err.txt && mkdir run
  (cd run && exec "$zorbel" "${pages[@]}" </dev/null >../out.txt 2>../err.txt) &
  pid=$!
  # The run is under way (its handlers are set before the first line) once
  # the transcript names the page.
  for ((t = 0; t < 200; t++)); do
    grep -q "about-1.pcx" out.txt 2>/dev/null && break
    sleep 0.05
  done
  kill "-$sig" "$pid"
  wait "$pid"
  rc=$?
  pid=
  [ "$rc" -eq 1 ] && ok || bad "$sig: exit status $rc, wanted 1"
  grep -qx -- "$stdout_text" out.txt && ok || bad "$sig: standard output lacks the line '$stdout_text': $(tail -2 out.txt)"
  [ "$(cat err.txt)" = "$stderr_text" ] && ok || bad "$sig: standard error is '$(cat err.txt)', wanted '$stderr_text'"
done <<'EOF'
INT|zorbel stopped by CTRL-C|zorbel: stopped by CTRL-C
TERM|zorbel stopped by signal|zorbel: stopped by signal
EOF

report batch_interrupt
