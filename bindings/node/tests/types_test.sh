#!/usr/bin/env bash
# index.d.ts checked by TypeScript (pinned by package-lock.json), as a user's
# code sees it through the package's exports: from an ES module (default and
# named imports) and from CommonJS, under --strict, with some misuses that
# must fail to compile (@ts-expect-error).
# Usage: types_test.sh SOURCE_DIR
set -uo pipefail
node_dir=$1/bindings/node
tsc=$node_dir/node_modules/typescript/bin/tsc
[ -f "$tsc" ] || { echo "skipped: TypeScript is not installed (bash bindings/node/setup.sh installs it)"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/node_modules/plyx"
cp "$node_dir/package.json" "$node_dir/index.d.ts" "$node_dir/index.js" "$node_dir/index.mjs" "$work/node_modules/plyx/"
cp "$node_dir"/tests/types/* "$work/"
cd "$work" && node "$tsc" -p tsconfig.json && echo "index.d.ts: the ES module and CommonJS uses compile"
