#!/usr/bin/env bash
# Installs the node packages of PACKAGE_DIR/package-lock.json into WORK_DIR/node with
# npm ci when they are missing or stale (the lock file differs from the installed one):
#   node_packages.sh PACKAGE_DIR WORK_DIR NAME [NPM_CI_OPTION...]
# NAME heads the error line when node or npm is missing; the options go to npm ci.
# Runs that share WORK_DIR at once (tests run in parallel) take turns: the check and
# the install hold a lock on WORK_DIR/node.lock.
set -euo pipefail
here=$(cd "$1" && pwd)
work=$2
name=$3
shift 3
for tool in node npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$name: '$tool' is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
done
node_dir="$work/node"
mkdir -p "$node_dir"
exec 9>"$work/node.lock"
flock 9
if [ ! -d "$node_dir/node_modules" ] || ! cmp -s "$here/package-lock.json" "$node_dir/package-lock.json"; then
  rm -rf "$node_dir/node_modules" "$node_dir/package-lock.json"
  cp "$here/package.json" "$here/package-lock.json" "$node_dir/"
  # A failed install leaves no lock file behind, so the next run installs again.
  if ! (cd "$node_dir" && npm ci "$@" --no-audit --no-fund --loglevel=error); then
    rm -rf "$node_dir/node_modules" "$node_dir/package-lock.json"
    exit 1
  fi
fi
