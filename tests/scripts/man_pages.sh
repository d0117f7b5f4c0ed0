#!/usr/bin/env bash
# The man pages against the programs: every option that --help shows is in
# the man page's OPTIONS and no other, the version on the page is the
# program's, zorbel's exit statuses are the same in both, groff sets the
# pages without a warning, and cmake --install puts the programs and pages
# in place.
# Called as: bash man_pages.sh BUILD_DIR SOURCE_DIR
set -u
source "$(dirname "$0")/lib/checks.sh"
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/zorbel-man-pages.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# The options a --help text lists: the first word of each line that starts
# with blanks and a dash.
help_options() { "$1" --help | sed -n 's/^ \{1,\}\(-[-a-z0-9]*\).*/\1/p' | sort -u; }
# The options of a man page's OPTIONS section: the first word after each .TP.
man_options() {
  awk '/^\.SH /{in_opts = ($2 == "OPTIONS")} in_opts && prev == ".TP" {print $2} {prev = $1}' "$1" |
    sed 's/\\-/-/g; s/"//g' | sort -u
}

for p in zorbel zorbel-print zorbel-scan zorbel-inspect; do
  page=$build/man/$p.1
  [ -s "$page" ] && ok || { bad "$page missing"; continue; }
  help_options "$build/$p" >help.txt
  man_options "$page" >man.txt
  [ -s help.txt ] && ok || bad "$p --help lists no option"
  if cmp -s help.txt man.txt; then ok; else bad "$p: --help and the man page list other options: $(diff help.txt man.txt | tr '\n' ' ')"; fi
  version=$("$build/$p" --version | awk '{print $2}')
  grep -q "^\.TH .* \"zorbel $version\" " "$page" && ok || bad "$p: the man page is not of version $version"
  if command -v groff >/dev/null 2>&1; then
    groff -man -Tutf8 -ww -z "$page" >groff.txt 2>&1
    [ ! -s groff.txt ] && ok || bad "$p: groff warns: $(head -3 groff.txt)"
  fi
done

# zorbel's exit statuses: the numbers of --help's list and of the page's EXIT STATUS.
"$build/zorbel" --help | sed -n '/^Rückgabewert:/,$s/^  \([0-9]\)  .*/\1/p' >help.txt
awk '/^\.SH /{in_exit = ($2 == "EXIT")} in_exit && prev == ".TP" {print $2} {prev = $1}' "$build/man/zorbel.1" >man.txt
[ "$(tr '\n' ' ' <help.txt)" = "0 1 2 4 " ] && ok || bad "zorbel --help lists the statuses $(tr '\n' ' ' <help.txt)"
cmp -s help.txt man.txt && ok || bad "zorbel: --help and the man page list other exit statuses"

# cmake --install into a prefix of its own.
if cmake --install "$build" --prefix "$work/prefix" >install.txt 2>&1; then ok; else bad "cmake --install failed: $(tail -3 install.txt)"; fi
for p in zorbel zorbel-print zorbel-scan zorbel-inspect; do
  [ -x "prefix/bin/$p" ] && ok || bad "prefix/bin/$p not installed"
  [ -s "prefix/share/man/man1/$p.1" ] && ok || bad "prefix/share/man/man1/$p.1 not installed"
done
"prefix/bin/zorbel" --version >/dev/null && ok || bad "the installed zorbel does not run"

report man_pages
