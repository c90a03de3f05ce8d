#!/usr/bin/env bash
# Builds the web application into the directory given; installs the locked
# npm packages first when they are missing or older than the lock file.
set -euo pipefail
out=${1:?usage: build-frontend.sh OUT_DIR}
cd "$(dirname "$0")/../frontend"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
npx vite build --outDir "$out" --emptyOutDir
