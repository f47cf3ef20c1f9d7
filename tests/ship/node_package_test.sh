#!/usr/bin/env bash
# The Node package as npm ships it: packed by bindings/node/pack.sh, then
# `npm install`ed into a fresh directory, and used there by CommonJS and by an
# ES module. Its dependencies (cmake-js, node-addon-api) come from npm's cache
# when bindings/node/setup.sh has filled it, else from the registry.
#   prebuilt: the tarball as made; the prebuilt module fits this machine and
#     is used as it is, nothing is compiled.
#   source: the tarball without the prebuilt module, as on a platform with
#     none; `npm install` compiles the library and the module from the
#     sources it holds, and the module's tests then pass against that
#     install. A few minutes of compiling.
# Usage: node_package_test.sh PACKAGE_DIR SOURCE_DIR prebuilt|source
set -uo pipefail
package=$1
source=$2
mode=$3
command -v npm >/dev/null || { echo "skipped: npm is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
npm_flags=(--prefer-offline --no-audit --no-fund --loglevel=error)

flags=()
[ "$mode" = source ] && flags=(--no-prebuilt)
tarball=$(bash "$source/bindings/node/pack.sh" "$package" "$work" "${flags[@]}" 2>"$work/pack.log") ||
  { echo "pack failed:"; cat "$work/pack.log"; exit 1; }
listing=$(tar -tzf "$tarball" | sort)
for want in package/LICENSE package/README.md package/index.d.ts package/index.js package/index.mjs \
            package/install.js package/package.json package/project/CMakeLists.txt \
            package/project/core/CMakeLists.txt package/project/bindings/node/CMakeLists.txt; do
  grep -qx "$want" <<<"$listing" || { echo "the tarball lacks $want; it holds:"; echo "$listing"; exit 1; }
done
prebuilt_in_tarball=$(grep -c '^package/prebuilds/.*/plyx\.node$' <<<"$listing")
if [ "$mode" = prebuilt ] && [ "$prebuilt_in_tarball" -ne 1 ]; then
  echo "the tarball holds no prebuilt module"; exit 1
fi
if grep -q '^package/node_modules/\|^package/build/' <<<"$listing"; then
  echo "the tarball holds build products:"; grep '^package/node_modules/\|^package/build/' <<<"$listing"; exit 1
fi

mkdir "$work/app"
(cd "$work/app" && npm init -y >/dev/null && npm install "${npm_flags[@]}" "$tarball") >"$work/install.log" 2>&1 ||
  { echo "npm install failed:"; cat "$work/install.log"; exit 1; }
installed=$work/app/node_modules/plyx
case "$mode" in
  prebuilt) [ ! -e "$installed/build/plyx.node" ] || { echo "a module was compiled though the prebuilt one fits"; exit 1; } ;;
  source) [ -f "$installed/build/plyx.node" ] || { echo "no module was compiled:"; cat "$work/install.log"; exit 1; } ;;
esac

mkdir "$work/app/examples"
cp "$source/examples/base.json" "$source/examples/production.json" "$work/app/examples/"
got=$(cd "$work/app" && node -e \
  'console.log(require("plyx").load(["examples/base.json", "examples/production.json"]).service)' 2>&1)
want="{ name: 'orders-api', port: 8080, workers: 16, debug: false }"
[ "$got" = "$want" ] || { echo "require: got:  $got"; echo "require: want: $want"; exit 1; }
# An ES module gets the same module: the default export and the named ones.
cat >"$work/app/esm.mjs" <<'JS'
import plyx, { load, PlyxError, Datetime } from 'plyx';
import { createRequire } from 'node:module';
const cjs = createRequire(import.meta.url)('plyx');
if (plyx !== cjs || load !== cjs.load || PlyxError !== cjs.PlyxError || Datetime !== cjs.Datetime) {
  throw new Error('the ES module and CommonJS see different modules');
}
console.log(load(['examples/base.json', 'examples/production.json']).service);
JS
got=$(cd "$work/app" && node esm.mjs 2>&1)
[ "$got" = "$want" ] || { echo "import: got:  $got"; echo "import: want: $want"; exit 1; }
[ -f "$installed/index.d.ts" ] || { echo "index.d.ts was not installed"; exit 1; }

if [ "$mode" = source ]; then
  PLYX_NODE_PACKAGE=$installed node --test "$source/bindings/node/tests" >"$work/tests.log" 2>&1 ||
    { echo "the module's tests against the compiled install:"; cat "$work/tests.log"; exit 1; }
  echo "compiled at install from $(basename "$tarball"); $(grep -E '^# (pass|fail) ' "$work/tests.log" | tr '\n' ' ')"
else
  echo "installed $(basename "$tarball") with its prebuilt module; CommonJS and ES module load it"
fi
