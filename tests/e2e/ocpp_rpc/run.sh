#!/usr/bin/env bash
# Runs an ocpp-rpc station (OCPP 1.6 or 2.0.1, as its script speaks) against a running server:
#   run.sh WORK_DIR ENDPOINT CHARGE_POINT_ID [SCRIPT [ARGS...]]
# SCRIPT (a file of this folder, driver.js by default) gets ENDPOINT, the id and ARGS.
# Installs the packages of package-lock.json into WORK_DIR/node with npm ci when they
# are missing or stale.
set -euo pipefail
work=$1
endpoint=$2
identity=$3
script=${4:-driver.js}
shift $(( $# < 4 ? $# : 4 ))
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
NODE_PATH="$node_dir/node_modules" node "$here/$script" "$endpoint" "$identity" "$@"
