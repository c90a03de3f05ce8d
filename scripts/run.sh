#!/usr/bin/env bash
# Set up, build, and start the desktop program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default
cmake --build build
exec ./build/sproutdesk
