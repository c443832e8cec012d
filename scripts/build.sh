#!/usr/bin/env bash
# Configures and builds the project into build/main (warnings are errors).
# Extra arguments are passed to the build tool, e.g. a target name.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh ${TAVLIK_SETUP_FLAGS:-}
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLIK_WERROR=ON >/dev/null
cmake --build build/main -- "$@"
