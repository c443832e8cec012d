#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, then runs
# the core tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

TAVLIK_SETUP_FLAGS=--test ./scripts/build.sh
# Every C++ source in the project's style (.clang-format); --fix rewrites.
./scripts/check_format.sh
(cd build/main && ctest --output-on-failure -j"$jobs")

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVLIK_WERROR=ON \
  -DTAVLIK_SANITIZE=ON -DTAVLIK_BUILD_GUI=OFF -DTAVLIK_BUILD_BENCH=OFF -DTAVLIK_BUILD_SERVER=OFF >/dev/null
cmake --build build/sanitize
(cd build/sanitize && ctest --output-on-failure -j"$jobs" -L core)
