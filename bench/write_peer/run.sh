#!/usr/bin/env bash
# Builds the Release radu-server, installs the peer's pinned npm packages (package-lock.json)
# and runs the write-path benchmark. Arguments go to run.js, e.g. `--seconds 30 --pairs 3`, or
# `--engines sqlite,postgres` for RADU on both stores (PostgreSQL: postgresql-15, started by pg.js).
#   BUILD_DIR   the Release build folder (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build/release}
if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" --target radu-server
(cd bench/write_peer && npm ci --no-audit --no-fund --loglevel=error)
ulimit -n 25000 2>/dev/null || ulimit -n "$(ulimit -Hn)"
exec node bench/write_peer/run.js --server "$BUILD_DIR/apps/radu-server/radu-server" "$@"
