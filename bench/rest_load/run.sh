#!/usr/bin/env bash
# Builds the Release configuration of the REST load benchmark (with radu-server and the
# minimal server) and runs it. Arguments go to rest_load, e.g. `--quick` or `--conns 32`.
#   BUILD_DIR   the Release build folder (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build/release}
if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" --target rest_load
exec "$BUILD_DIR/bench/rest_load/rest_load" "$@"
