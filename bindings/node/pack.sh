#!/usr/bin/env bash
# The npm package: the module laid out by the build (PACKAGE_DIR, with the
# module prebuilt for this platform under prebuilds/), plus the sources that
# install.js builds from where no prebuilt module fits (project/: the
# top-level CMake files, the library, the program the top level adds, and
# this module; the library's own CMake file finds its sources). Prints the tarball's path.
# Usage: pack.sh PACKAGE_DIR OUT_DIR [--no-prebuilt]
#   --no-prebuilt: leave the prebuilt module out, as for a platform without one
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
package=$1
out=$2
prebuilt=yes
[ "${3:-}" = --no-prebuilt ] && prebuilt=no

compgen -G "$package/prebuilds/*/plyx.node" >/dev/null || {
  echo "pack: no built module in $package/prebuilds (build the plyx-node target first)" >&2
  exit 1
}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp -r "$package" "$stage/package"
[ $prebuilt = yes ] || rm -r "$stage/package/prebuilds"
project=$stage/package/project
mkdir -p "$project/bindings/node"
for part in CMakeLists.txt LICENSE cmake core cli doc completions; do
  cp -r "$source_dir/$part" "$project/"
done
for part in CMakeLists.txt package.json index.js index.mjs index.d.ts install.js README.md src; do
  cp -r "$source_dir/bindings/node/$part" "$project/bindings/node/"
done
# The top level adds the Python module's directory, which builds nothing
# unless asked to.
mkdir -p "$project/bindings/python"
cp "$source_dir/bindings/python/CMakeLists.txt" "$project/bindings/python/"
mkdir -p "$out"
out=$(cd "$out" && pwd)
tarball=$(cd "$stage/package" && npm pack --pack-destination "$out" --loglevel=error | tail -1)
echo "$out/$tarball"
