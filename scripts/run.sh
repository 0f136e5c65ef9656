#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and starts the server
# with its default settings (the settings file and the SQLite database are created
# in the per-user settings folder on first start; a first start without an administrator
# password gets a random one, written to the settings file and printed once). Extra
# arguments go to radu-server. JOBS sets the build's parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build/release}
JOBS=${JOBS:-$(nproc)}
# The Release configuration's defaults: the libraries as unity batches of 32 files at -O2,
# with the shared precompiled header of the network stack. Only radu-server and what it
# links are built (no tests, no benchmarks).
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD_DIR" -j "$JOBS" --target radu-server
# A first start without an administrator password gets a random one (printed once).
"$BUILD_DIR/apps/radu-server/radu-server" --first-start-password "$@"
exec "$BUILD_DIR/apps/radu-server/radu-server" "$@"
