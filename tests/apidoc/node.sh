#!/usr/bin/env bash
# Runs one of this folder's node scripts beside the packages that install.sh put into
# WORK_DIR/node (ES modules resolve packages from the script's own folder).
#   node.sh WORK_DIR SCRIPT.mjs ARG...
set -euo pipefail
work=$1
script=$2
shift 2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cp "$here/$script" "$here/../support/radu_server.mjs" "$work/node/"
exec node "$work/node/$script" "$@"
