#!/usr/bin/env bash
# Builds and runs the benchmarks. Arguments go to Google Benchmark
# (e.g. --benchmark_filter=Seal).
set -euo pipefail
cd "$(dirname "$0")/.."
TAVLIK_BUILD_BENCH=ON ./scripts/build.sh tavlik_bench
exec build/main/bench/tavlik_bench "$@"
