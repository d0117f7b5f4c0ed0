#!/usr/bin/env bash
# The installed library as others use it: cmake --install into a scratch
# prefix, the tree then moved elsewhere (nothing in it may point back), and
# from there examples/ built as a project of its own with find_package(zorbel)
# and run, a one-file program built with pkg-config alone, and the Python
# module imported from the prefix.
# Called as: bash library_install.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/checks.sh"
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
command -v pkg-config >/dev/null || { echo "library_install: SKIPPED: pkg-config is missing"; exit 77; }
work=$(mktemp -d /tmp/zorbel-library.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cached CMAKE_PROJECT_VERSION)
major=${version%%.*}
cxx=$(cached CMAKE_CXX_COMPILER)
libdir=$(cached CMAKE_INSTALL_LIBDIR)
pydir=$(cached ZORBEL_PYTHON_DIR)
python=$(cached Python_EXECUTABLE)
# A library built with the sanitizers wants their run time loaded first:
# into Python, which is not built with them, it is preloaded.
preload=""
if [ "$(cached ZORBEL_SANITIZE)" = "ON" ]; then
  preload="$("$cxx" -print-file-name=libasan.so):$("$cxx" -print-file-name=libubsan.so)"
fi

expect 0 "cmake --install" -- cmake --install "$build" --prefix "$work/installed"
mv "$work/installed" "$work/moved"
p=$work/moved

# ------------------------------------------------------------ the tree itself

[ -f "$p/$libdir/libzorbel.so.$version" ] && ok || bad "no $libdir/libzorbel.so.$version"
[ "$(readlink "$p/$libdir/libzorbel.so.$major")" = "libzorbel.so.$version" ] && ok ||
  bad "libzorbel.so.$major does not lead to libzorbel.so.$version"
[ "$(readlink "$p/$libdir/libzorbel.so")" = "libzorbel.so.$major" ] && ok || bad "libzorbel.so does not lead to libzorbel.so.$major"
readelf -d "$p/$libdir/libzorbel.so.$version" >elf.txt
has elf.txt "SONAME.*\[libzorbel.so.$major\]"
for h in "$src"/include/zorbel/*.hpp "$build/generated/zorbel/version.hpp"; do
  cmp -s "$h" "$p/include/zorbel/$(basename "$h")" && ok || bad "include/zorbel/$(basename "$h") not installed as it is"
done
for f in zorbelConfig.cmake zorbelConfigVersion.cmake zorbelTargets.cmake; do
  [ -f "$p/$libdir/cmake/zorbel/$f" ] && ok || bad "no $libdir/cmake/zorbel/$f"
done
[ -f "$p/$libdir/pkgconfig/zorbel.pc" ] && ok || bad "no $libdir/pkgconfig/zorbel.pc"
# Nothing installed names the build, the sources or the first prefix.
if grep -rlF -e "$build" -e "$src" -e "$work/installed" "$p/$libdir/cmake" "$p/$libdir/pkgconfig" "$p/include" >paths.txt; then
  bad "installed files name the build or its first place: $(cat paths.txt)"
else
  ok
fi

# ------------------------------------------------------------- find_package

expect 0 "examples/ configured against the prefix" -- \
  cmake -S "$src/examples" -B "$work/example" -DCMAKE_PREFIX_PATH="$p" -DCMAKE_CXX_COMPILER="$cxx"
expect 0 "examples/ built" -- cmake --build "$work/example"
expect 0 "the example run" -- "$work/example/restore"
has out.txt "^PAPER.TXT: 6 bytes on 1 pages, restored equal$"
seq 1 6000 >numbers.txt
expect 0 "the example run on a file of several pages" -- "$work/example/restore" numbers.txt
has out.txt "^numbers.txt: $(wc -c <numbers.txt) bytes on [2-9] pages, restored equal$"
ldd "$work/example/restore" >ldd.txt
has ldd.txt "libzorbel.so.$major => $p/$libdir/libzorbel.so.$major"
expect 1 "the example on a file that is not there" -- "$work/example/restore" nowhere.txt
has err.txt "cannot read nowhere.txt"

# Another major version is another library.
mkdir wants2
printf 'cmake_minimum_required(VERSION 3.20)\nproject(w LANGUAGES CXX)\nfind_package(zorbel %s REQUIRED)\n' \
  "$((major + 1))" >wants2/CMakeLists.txt
expect 1 "find_package of version $((major + 1))" -- cmake -S wants2 -B wants2/build -DCMAKE_PREFIX_PATH="$p"

# --------------------------------------------------------------- pkg-config

export PKG_CONFIG_PATH=$p/$libdir/pkgconfig
expect 0 "pkg-config --modversion" -- pkg-config --modversion zorbel
has out.txt "^$version$"
# A caller links libzorbel alone: its own dependencies come with it.
pkg-config --libs zorbel >libs.txt
grep -Eq -- '-l(lept|poppler|isal|png|z)\b' libs.txt && bad "pkg-config --libs names zorbel's own dependencies: $(cat libs.txt)" || ok
cat >one.cpp <<'EOF'
// A program of someone else's: the version, and the error of an empty page.
#include <cstdio>

#include "zorbel/read.hpp"
#include "zorbel/version.hpp"

int main() {
  zorbel::Error err;
  const zorbel::PageResult page = zorbel::read_page(zorbel::ImageView{}, {}, &err);
  std::printf("%s %s %s\n", zorbel::kVersion, page.usable ? "usable" : "unusable", err.text.c_str());
  return err.kind == zorbel::Error::Kind::caller ? 0 : 1;
}
EOF
# shellcheck disable=SC2046
expect 0 "a program built with pkg-config" -- \
  "$cxx" -std=c++20 one.cpp $(pkg-config --cflags --libs zorbel) -Wl,-rpath,"$p/$libdir" -o one
expect 0 "the program run" -- ./one
has out.txt "^$version unusable not a usable 1-bit view (size, stride or rows)$"

# ------------------------------------------------------------------- Python

if ls "$build"/python/zorbel*.so >/dev/null 2>&1; then
  module=$(ls "$p/$pydir"/zorbel*.so 2>/dev/null | head -n1)
  [ -n "$module" ] && ok || bad "the Python module is not installed under $pydir"
  expect 0 "the module imported from the prefix" -- \
    env LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0 PYTHONPATH="$p/$pydir" "$python" -c \
    'import os, zorbel; print(zorbel.__version__, os.path.realpath(zorbel.__file__))'
  has out.txt "^$version $p/$pydir/zorbel"
  if [ -n "$module" ]; then
    ldd "$module" >ldd.txt
    has ldd.txt "libzorbel.so.$major => $p/$pydir/.*/libzorbel.so.$major"
  fi
else
  echo "library_install: no Python module in this build, its install not checked"
fi

report library_install
