#!/usr/bin/env bash
# Runs the fault and bad-input checks of the OCPP path in their full form against a
# release build: 200 clients sending random and mutated frames for 60 seconds beside a
# well-behaved charge point, and SIGKILL twice in the middle of a transaction load of
# 30 charge points. The test build runs the same checks in a short form.
#
#   scripts/faults.sh                      # full form
#   RADU_FAULT_CLIENTS=50 RADU_FAULT_SECONDS=20 scripts/faults.sh
#
# Environment: BUILD_DIR (default build/release), JOBS, RADU_FAULT_CLIENTS,
# RADU_FAULT_SECONDS, RADU_FAULT_SEED, RADU_FAULT_LATENCY_MS (the good client's answer
# bound; 2000 here, none in the test build), RADU_FAULT_KILL_MS,
# RADU_FAULT_KILL_STATIONS, RADU_FAULT_SETTLE_SECONDS (how long after the garbage clients
# leave the server's RSS is read again; 30 here, 0 in the test build). Each check prints its figures on lines starting "[ faults ]".
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build/release}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD_DIR" -j "$JOBS" --target radu-server test_e2e
# Every client holds a socket in this process and one in the server.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
export RADU_FAULT_CLIENTS=${RADU_FAULT_CLIENTS:-200}
export RADU_FAULT_SECONDS=${RADU_FAULT_SECONDS:-60}
export RADU_FAULT_SEED=${RADU_FAULT_SEED:-1}
export RADU_FAULT_LATENCY_MS=${RADU_FAULT_LATENCY_MS:-2000}
export RADU_FAULT_KILL_MS=${RADU_FAULT_KILL_MS:-10000}
export RADU_FAULT_KILL_STATIONS=${RADU_FAULT_KILL_STATIONS:-30}
export RADU_FAULT_SETTLE_SECONDS=${RADU_FAULT_SETTLE_SECONDS:-30}
exec "$BUILD_DIR/test_e2e" --gtest_filter='GarbageClients.*:KillRecovery.*'
