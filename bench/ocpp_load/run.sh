#!/usr/bin/env bash
# Builds the Release configuration of the OCPP load benchmark (with radu-server and the
# echo server) and runs it. Arguments go to ocpp_load, e.g. `--quick` or `--stations 5000`.
#   BUILD_DIR   the Release build folder (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build/release}
if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" --target ocpp_load
# 10,000 stations need about 11,500 descriptors in the client and 10,100 in the server.
ulimit -n 25000 2>/dev/null || ulimit -n "$(ulimit -Hn)"
echo "file descriptor limit: $(ulimit -n)"
exec "$BUILD_DIR/bench/ocpp_load/ocpp_load" "$@"
