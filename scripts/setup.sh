#!/usr/bin/env bash
# Installs what building and testing need on Debian 12: the missing Debian
# packages (with sudo when not root) and the front end's locked npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  g++ cmake ninja-build pkg-config
  libsqlite3-dev libcpp-httplib-dev libboost-dev nlohmann-json3-dev libxlsxwriter-dev libcrypt-dev libssl-dev
  libminizip-dev libexpat1-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev sqlite3 python3-openpyxl chromium xvfb xauth xdotool x11-utils imagemagick
  poppler-utils
  # fuzz targets (libFuzzer with the sanitizers)
  clang libclang-rt-14-dev
  # the C++ layout (scripts/format.sh)
  clang-format-14
  # Chinese text in the window
  fonts-noto-cjk
)
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing Debian packages: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if [ "$node_major" -lt 20 ]; then
  echo "The web application's build tools need Node.js 20 or newer; this machine has $(node --version 2>/dev/null || echo none)." >&2
  exit 1
fi

if [ ! -f frontend/node_modules/.package-lock.json ] || [ frontend/package-lock.json -nt frontend/node_modules/.package-lock.json ]; then
  (cd frontend && npm ci --no-audit --no-fund)
fi
