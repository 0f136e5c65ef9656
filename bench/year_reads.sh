#!/usr/bin/env bash
# Builds the Release year-of-data read benchmark and runs it on both engines, SQLite and a
# PostgreSQL 15 cluster of its own (postgresql-15's initdb and pg_ctl; as "nobody" when run
# as root). Arguments go to bench_rest_resources after "--engine both", e.g.
# `bench/year_reads.sh 500 1000000 7 10000`.
#   BUILD_DIR   the Release build folder (default build/release)
#   ENGINE      sqlite, postgres or both (default both)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build/release}
if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRADU_BUILD_TESTS=OFF
fi
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" --target bench_rest_resources
uptime
exec "$BUILD_DIR/bench/bench_rest_resources" --engine "${ENGINE:-both}" "$@"
