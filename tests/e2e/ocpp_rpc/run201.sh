#!/usr/bin/env bash
# Runs the ocpp-rpc OCPP 2.0.1 station against a running server:
#   run.sh WORK_DIR ENDPOINT CHARGE_POINT_ID
# Installs the packages of package-lock.json into WORK_DIR/node with npm ci when they
# are missing or stale.
set -euo pipefail
work=$1
endpoint=$2
identity=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for tool in node npm; do
  command -v "$tool" >/dev/null 2>&1 || { echo "ocpp_rpc: '$tool' is not installed" >&2; exit 1; }
done
node_dir="$work/node"
mkdir -p "$node_dir"
if [ ! -d "$node_dir/node_modules" ] || ! cmp -s "$here/package-lock.json" "$node_dir/package-lock.json"; then
  cp "$here/package.json" "$here/package-lock.json" "$node_dir/"
  rm -rf "$node_dir/node_modules"
  (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi
NODE_PATH="$node_dir/node_modules" node "$here/driver201.js" "$endpoint" "$identity"
