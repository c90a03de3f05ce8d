#!/usr/bin/env bash
# Installs what the Windows cross-build and its tests need on Debian 12: the
# MinGW-w64 compilers, zlib for MinGW, Wine to run the tests, NSIS for the
# installer, dpkg-dev for apt-get source, tcl to make SQLite's single file and
# the autotools for libxcrypt.
set -euo pipefail

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  libz-mingw-w64-dev wine wine64 nsis dpkg-dev tcl make cmake ninja-build python3-openpyxl autoconf automake libtool)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
