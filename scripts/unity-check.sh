#!/usr/bin/env bash
# Parses every library and test executable as one unity unit (all its sources in one
# batch), so that two files of one target declaring the same file-scope name fail here
# with a "redefinition" error, whichever batches the ordinary build happens to put them
# in. The units are only parsed (-fsyntax-only, through scripts/unity-syntax-only.sh):
# nothing is code-generated, no test linked or run. scripts/test.sh runs it first.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${UNITY_CHECK_DIR:-build/unity-check}
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g0 \
  -DRADU_UNITY=ON -DRADU_UNITY_BATCH=0 -DRADU_UNITY_SYNTAX_ONLY=ON -DRADU_PCH=OFF -DRADU_BUILD_BENCH=OFF > /dev/null
mapfile -t units < <(ninja -C "$BUILD_DIR" -t targets all |
  sed -n 's#^\(CMakeFiles/\(radu\|test\)_[A-Za-z0-9_]*\.dir/Unity/unity_[0-9]*_cxx\.cxx\.o\):.*#\1#p')
if [ "${#units[@]}" -eq 0 ]; then
  echo "unity-check: no unity units found in $BUILD_DIR" >&2
  exit 1
fi
ninja -C "$BUILD_DIR" -j "$JOBS" "${units[@]}"
