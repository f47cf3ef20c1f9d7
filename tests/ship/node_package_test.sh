#!/usr/bin/env bash
# The Node package as npm would ship it: `npm pack` of the laid-out package,
# then `npm install` of that tarball into a fresh directory with no network
# and an empty cache, and the README's line run there. The tarball must hold
# the compiled module and nothing may be built or fetched at install time.
# Usage: node_package_test.sh PACKAGE_DIR SOURCE_DIR
set -uo pipefail
package=$1
source=$2
command -v npm >/dev/null || { echo "skipped: npm is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
npm_flags=(--cache "$work/cache" --offline --no-audit --no-fund --loglevel=error)

tarball=$(cd "$package" && npm pack --pack-destination "$work" "${npm_flags[@]}" 2>"$work/pack.log" | tail -1)
[ -n "$tarball" ] && [ -f "$work/$tarball" ] || { echo "npm pack failed:"; cat "$work/pack.log"; exit 1; }
listing=$(tar -tzf "$work/$tarball" | sort | tr '\n' ' ')
expected="package/LICENSE package/README.md package/index.d.ts package/index.js package/package.json package/plyx.node "
[ "$listing" = "$expected" ] || { echo "the tarball holds: $listing"; echo "expected: $expected"; exit 1; }
# No script of the package may run at install time.
if tar -xzOf "$work/$tarball" package/package.json | grep -q '"scripts"'; then
  echo "the package has scripts:"; tar -xzOf "$work/$tarball" package/package.json; exit 1
fi

mkdir "$work/app"
(cd "$work/app" && npm init -y >/dev/null && npm install "${npm_flags[@]}" "$work/$tarball") >"$work/install.log" 2>&1 ||
  { echo "npm install failed:"; cat "$work/install.log"; exit 1; }
mkdir "$work/app/examples"
cp "$source/examples/base.json" "$source/examples/production.json" "$work/app/examples/"
got=$(cd "$work/app" && node -e \
  'console.log(require("plyx").load(["examples/base.json", "examples/production.json"]).service)' 2>&1)
want="{ name: 'orders-api', port: 8080, workers: 16, debug: false }"
[ "$got" = "$want" ] || { echo "got:  $got"; echo "want: $want"; exit 1; }
# The types come along for TypeScript.
[ -f "$work/app/node_modules/plyx/index.d.ts" ] || { echo "index.d.ts was not installed"; exit 1; }
echo "packed $tarball, installed offline, loaded"
