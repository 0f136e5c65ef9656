#!/usr/bin/env bash
# Builds the page for the desktop program into WORK/dist (index.html, assets/index.js,
# assets/index.css). The node packages are installed by lock file into WORK/node and
# kept while the lock file is unchanged; the sources are staged beside them.
#   build.sh WORK [--stage-only]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mkdir -p "$1" && cd "$1" && pwd)
bash "$here/../../tests/support/node_packages.sh" "$here" "$work" desktop-ui --ignore-scripts
node_dir="$work/node"
rm -rf "$node_dir/src" "$node_dir/tests"
cp -r "$here/src" "$here/tests" "$node_dir/"
# The browser check starts the server with the helper it shares with the API document's.
cp "$here/../../tests/support/radu_server.mjs" "$node_dir/tests/browser/"
cp "$here/index.html" "$here/vite.config.ts" "$here/tsconfig.json" "$node_dir/"
if [ "${2:-}" = "--stage-only" ]; then exit 0; fi
cd "$node_dir"
RADU_UI_OUT_DIR="$work/dist" node node_modules/vite/bin/vite.js build --logLevel warn
