#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# With --programs, only what building the four programs needs (scripts/example.sh).
set -euo pipefail
pkgs=(cmake g++ make pkg-config libisal-dev libleptonica-dev libpoppler-cpp-dev libqpdf-dev libpng-dev zlib1g-dev
      libjpeg62-turbo-dev libtiff-dev libnetpbm-dev)
if [ "${1:-}" != "--programs" ]; then
  # The Python module (pybind11, Python's headers, NumPy) and its tests (PIL).
  pkgs+=(libgtest-dev libbenchmark-dev tmux imagemagick netpbm file clang libclang-rt-14-dev
        ghostscript libtiff-tools poppler-utils img2pdf python3 time python3-dev python3-pybind11 python3-numpy python3-pil)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
