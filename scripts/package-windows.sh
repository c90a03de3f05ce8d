#!/usr/bin/env bash
# Builds the Windows installer build-windows/Sproutdesk-Setup-<version>.exe
# from the cross-built programs (scripts/build-windows.sh) with Debian's NSIS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${SPROUTDESK_WINDOWS_BUILD:-$root/build-windows}

if [[ ${SPROUTDESK_SKIP_BUILD:-} != 1 ]]; then bash "$root/scripts/build-windows.sh"; fi
out=$(cd "$out" && pwd)
version=$(sed -n 's/^project(sproutdesk VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
setup=$out/Sproutdesk-Setup-$version.exe
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DBUILD_DIR="$out" -DOUT_FILE="$setup" \
  "$root/packaging/windows/installer.nsi"
echo "built $setup"
