#!/usr/bin/env bash
# Set up, build, and run every test: the C++ tests, the front end's unit and
# browser tests and the window smoke test in one ctest run, then the C++
# tests once more under AddressSanitizer and UndefinedBehaviorSanitizer, and
# each fuzz target for FUZZ_SECONDS (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

cmake --preset sanitize
cmake --preset default
cmake --build build -j "$jobs"
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs")
FUZZ_SECONDS=${FUZZ_SECONDS:-10} scripts/fuzz.sh
# Last, so that its summary closes the run.
(cd build && ctest --output-on-failure -j "$jobs")
