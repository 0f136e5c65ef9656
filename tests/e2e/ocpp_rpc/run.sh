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
bash "$here/../../support/node_packages.sh" "$here" "$work" ocpp_rpc
node_dir="$work/node"
NODE_PATH="$node_dir/node_modules" node "$here/$script" "$endpoint" "$identity" "$@"
