#!/usr/bin/env bash
# One OCPP version's schema conformance test, as CTest runs it:
#   run.sh VERSION_DIR CONFORMANCE_BINARY WORK_DIR
# Installs the node packages of VERSION_DIR/package-lock.json into WORK_DIR/node when
# they are missing or stale (npm ci), writes every payload with the C++ writers, reads
# the version's examples with the C++ readers, and validates both against the schemas
# (VERSION_DIR/validate.js).
set -euo pipefail

here=$(cd "$1" && pwd)
bin=$2
work=$3
name=$(basename "$bin")

bash "$(dirname "${BASH_SOURCE[0]}")/../support/node_packages.sh" "$here" "$work" "$name"
node_dir="$work/node"

# A folder of this run's own, so that runs side by side in one build folder do not
# write into each other's payloads.
out=$(mktemp -d "$work/written.XXXXXX")
trap 'rm -rf "$out"' EXIT
"$bin" write "$out"
"$bin" read "$here/examples"
NODE_PATH="$node_dir/node_modules" node "$here/validate.js" "$out" "$here/examples"
