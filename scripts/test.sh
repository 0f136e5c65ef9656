#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (sanitizers, warnings as
# errors) and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build/test}
JOBS=${JOBS:-$(nproc)}
# First the unity check: two files of one target that declare the same file-scope name fail
# here, whichever unity batches the build below happens to put them in.
JOBS="$JOBS" bash scripts/unity-check.sh
# Line tables only (-g1): sanitizer reports keep file and line, the build stays small.
# The libraries compile as unity batches, without the precompiled header (it costs more
# than it saves there), and the benchmarks, which no test runs, are left out.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DRADU_SANITIZE=ON -DRADU_WERROR=ON -DRADU_UNITY=ON -DRADU_PCH=OFF -DRADU_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" -j "$JOBS"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 300
