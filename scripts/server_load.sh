#!/usr/bin/env bash
# Builds and runs the load client against tavlik-server: on SQLite, then on
# a throw-away PostgreSQL cluster. Arguments go to Google Benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
TAVLIK_SETUP_FLAGS=--test TAVLIK_BUILD_BENCH=ON ./scripts/build.sh tavlik_server_load
build/main/bench/tavlik_server_load --benchmark_filter=Sqlite "$@"
tests/server/with_postgres.sh build/main/bench/tavlik_server_load --benchmark_filter=Postgresql "$@"
