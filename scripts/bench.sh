#!/usr/bin/env bash
# Builds and runs the benchmarks. Arguments go to Google Benchmark
# (e.g. --benchmark_filter=Seal).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh tavlik_bench
exec build/main/bench/tavlik_bench "$@"
