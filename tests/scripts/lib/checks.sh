# Shared by the command-line tests: counting checks and the common checks.
# Source it, make the checks, and end with `report NAME`.

passed=0 failed=0
ok() { passed=$((passed + 1)); }
bad() { failed=$((failed + 1)); echo "FAIL: $*"; }
# expect STATUS DESCRIPTION -- COMMAND...: runs COMMAND with output in out.txt / err.txt
expect() {
  local want=$1 what=$2; shift 3
  "$@" >out.txt 2>err.txt
  local got=$?
  if [ "$got" -eq "$want" ]; then ok; else bad "$what: status $got, wanted $want"; sed 's/^/  | /' err.txt; fi
}
has() { if grep -q -- "$2" "$1"; then ok; else bad "$1 lacks '$2'"; sed 's/^/  | /' "$1"; fi; }
# need_programs BIN...: ends the test when one of the programs was not built.
need_programs() {
  local b
  for b in "$@"; do
    [ -x "$b" ] || { echo "FAIL: $b missing"; exit 1; }
  done
}
# The first N bytes of a file in hex: first_bytes FILE N.
first_bytes() { head -c "$2" "$1" | od -An -tx1 | tr -d ' \n'; }
# The counts, and a status that fails the test when any check failed.
report() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
