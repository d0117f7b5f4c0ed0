#!/usr/bin/env bash
# Runs every libFuzzer target for N seconds (default 60) on its seeds and its
# regression corpus: scripts/fuzz.sh [N]. Builds build-fuzz/ with clang when
# needed. Exits 1 on any crash, leak, timeout or out-of-memory; exits 0 with a
# message, without fuzzing, only when clang or its fuzzer runtime is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
targets=(fuzz_pcx fuzz_recog fuzz_info fuzz_recovery)
build=${ZORBEL_FUZZ_BUILD:-build-fuzz}  # another folder for a second checkout of the build
# Targets run two at a time (each is one process on one core): each still
# gets its N seconds, and the whole run takes half as long on two cores.
at_once=${ZORBEL_FUZZ_JOBS:-2}

if ! command -v clang >/dev/null || ! command -v clang++ >/dev/null; then
  echo "fuzz: SKIPPED: clang is not installed (scripts/setup.sh installs it)"
  exit 0
fi
# clang prints the bare name back when it has no such file.
rt=$(clang -print-file-name=libclang_rt.fuzzer-x86_64.a)
if [ ! -f "$rt" ]; then
  echo "fuzz: SKIPPED: the libFuzzer runtime of clang is missing (package libclang-rt-14-dev)"
  exit 0
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DZORBEL_FUZZ=ON -DZORBEL_TESTS=OFF -DZORBEL_BENCH=OFF -DZORBEL_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" fuzz_make_seeds

# Seeds are made afresh each time from the printer (never committed); the
# corpus that the runs grow stays in the build folder for the next run.
rm -rf "$build/seeds"
"$build/fuzz_make_seeds" "$build/seeds"
if [ -d ../shared/pcx-corpus ]; then
  cp ../shared/pcx-corpus/*.pcx "$build/seeds/fuzz_pcx/" 2>/dev/null || true
fi

# The targets work in scratch directories under TMPDIR: memory when there is
# some, as workon syncs every restored file.
scratch_base=/dev/shm
[ -d "$scratch_base" ] && [ -w "$scratch_base" ] || scratch_base=$PWD/$build
scratch=$(mktemp -d "$scratch_base/zorbel-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# One target: its log, and its summary line in $build/<target>.summary with
# FAILED when it crashed, leaked, timed out, ran out of memory or broke an
# invariant (libFuzzer's status, or a report in the log).
fuzz_one() {
  local t=$1 corpus="$build/corpus/$1" regress="fuzz/regressions/$1" log="$build/$1.log"
  local dirs status=0 execs cov corp line
  mkdir -p "$corpus" "$build/artifacts" "$scratch/$t"
  dirs=("$corpus" "$build/seeds/$t")
  [ -d "$regress" ] && dirs+=("$regress")
  TMPDIR=$scratch/$t "$build/$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t-" "${dirs[@]}" >"$log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1 || true)
  cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n1 || true)
  corp=$(grep -Eo 'corp: [0-9]+/[0-9a-zA-Z]+' "$log" | tail -n1 || true)
  line="$t: executions ${execs:-?}, ${cov:-cov: ?}, ${corp:-corp: ?}"
  if [ "$status" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|SUMMARY: ' "$log"; then
    line="$line: FAILED (status $status), see $log"
  fi
  echo "$line" >"$build/$t.summary"
}

for t in "${targets[@]}"; do
  rm -f "$build/$t.summary"
  while (($(jobs -rp | wc -l) >= at_once)); do wait -n || true; done
  echo "fuzz: $t for ${secs}s"
  fuzz_one "$t" &
done
wait

# In the targets' order; a target that left no summary (killed, say) failed.
failed=0
summary=()
for t in "${targets[@]}"; do
  line=$(cat "$build/$t.summary" 2>/dev/null || echo "$t: FAILED: no summary, see $build/$t.log")
  if [[ $line == *FAILED* ]]; then
    failed=1
    grep -E 'ERROR:|SUMMARY:|^fuzz_|Test unit written' "$build/$t.log" | head -n 20 || true
  fi
  summary+=("$line")
done

printf '%s\n' "${summary[@]}"
if [ "$failed" -ne 0 ]; then
  echo "fuzz: FAILED: crashes, leaks, timeouts or out-of-memory above; inputs under $build/artifacts/"
  exit 1
fi
echo "fuzz: ${#targets[@]} passed, 0 failed"
