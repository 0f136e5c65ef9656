#!/usr/bin/env bash
# Installs the node packages of package-lock.json into WORK_DIR/node when they are
# missing or stale (npm ci, no package scripts). The CTest fixture of the API document
# tests.
set -euo pipefail
work=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for tool in node npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "apidoc: '$tool' is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done
node_dir="$work/node"
mkdir -p "$node_dir"
if [ ! -d "$node_dir/node_modules" ] || ! cmp -s "$here/package-lock.json" "$node_dir/package-lock.json"; then
  rm -rf "$node_dir/node_modules" "$node_dir/package-lock.json"
  cp "$here/package.json" "$here/package-lock.json" "$node_dir/"
  (cd "$node_dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
fi
