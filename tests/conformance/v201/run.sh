#!/usr/bin/env bash
# The OCPP 2.0.1 schema conformance test, as CTest runs it:
#   run.sh CONFORMANCE_BINARY WORK_DIR
# Installs the node packages of package-lock.json into WORK_DIR/node when they are
# missing or stale (npm ci), writes every payload with the C++ writers, reads the
# station examples with the C++ readers, and validates both against the schemas.
set -euo pipefail

bin=$1
work=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

for tool in node npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "conformance_v201: '$tool' is not installed" >&2
    exit 1
  fi
done

node_dir="$work/node"
mkdir -p "$node_dir"
if [ ! -d "$node_dir/node_modules" ] || ! cmp -s "$here/package-lock.json" "$node_dir/package-lock.json"; then
  cp "$here/package.json" "$here/package-lock.json" "$node_dir/"
  rm -rf "$node_dir/node_modules"
  (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi

out="$work/written"
rm -rf "$out"
"$bin" write "$out"
"$bin" read "$here/examples"
NODE_PATH="$node_dir/node_modules" node "$here/validate.js" "$out" "$here/examples"
