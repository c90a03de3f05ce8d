#!/usr/bin/env bash
# Set up, build, and run every test: the C++ tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, each fuzz target for FUZZ_SECONDS (default 10),
# then the front end's unit and browser tests, the window tests and the data
# generator against the plain build, and the Windows build under Wine
# (scripts/test-windows.sh). The C++ suite runs once, sanitized: the plain
# build makes only the programs those last tests need.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
# The layout and the front end's lint, before anything is built.
scripts/format.sh --check

cmake --preset sanitize
cmake --preset default -DSPROUTDESK_CPP_TESTS=OFF
cmake --build build -j "$jobs"
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs")
FUZZ_SECONDS=${FUZZ_SECONDS:-10} scripts/fuzz.sh
# The Windows build, tested under Wine, embedding the front end built above.
SPROUTDESK_FRONTEND_DIST="$PWD/build/frontend-dist" scripts/test-windows.sh
# Last, so that its summary closes the run.
(cd build && ctest --output-on-failure -j "$jobs")
