#!/usr/bin/env bash
# Installs what building and testing the Node module needs, only what is
# missing: node and npm (Debian's, on a machine without them), the Node-API
# headers (Debian's libnode-dev, when the machine's node brought none) and,
# from npm into bindings/node/node_modules as pinned by package-lock.json,
# node-addon-api, cmake-js (what the package builds from source with) and
# TypeScript (which checks index.d.ts). npm keeps what it fetched in its
# cache, from which the packaging tests install offline.
set -euo pipefail
cd "$(dirname "$0")"
setup=../../scripts/setup.sh

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  bash "$setup" nodejs npm
fi
if [ ! -f /usr/include/node/node_api.h ] && [ ! -f /usr/local/include/node/node_api.h ]; then
  bash "$setup" libnode-dev
fi
# npm ci again only when the lock file changed since the last one.
if ! cmp -s package-lock.json node_modules/.plyx-installed-lock 2>/dev/null; then
  # The package's own install script builds the module from source for
  # its users; here CMake builds it.
  npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.plyx-installed-lock
fi
