#!/usr/bin/env bash
# Configures and builds the project into build/main (warnings are errors).
# Extra arguments are passed to the build tool, e.g. a target name.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh ${TAVLIK_SETUP_FLAGS:-}
# Benchmarks are built only when asked for (scripts/bench.sh), not by the tests.
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLIK_WERROR=ON \
  -DTAVLIK_BUILD_BENCH="${TAVLIK_BUILD_BENCH:-OFF}" >/dev/null
cmake --build build/main -- "$@"
