# Sourced by run.sh and recovery.sh: gnuplot for the figures (installed here,
# not by the test setup, which never needs it), the driver built in $build
# from $src, and a scratch folder $tmp removed on exit. Sets $r, the driver.
if ! command -v gnuplot >/dev/null 2>&1; then
  apt-get update -qq && apt-get install -y -qq gnuplot-nox >/dev/null
fi
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORBEL_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target robustness >/dev/null
r=$build/robustness
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
