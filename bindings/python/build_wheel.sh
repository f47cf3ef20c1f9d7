#!/usr/bin/env bash
# Packs the module that CMake built into a wheel, offline, with Debian's
# setuptools and wheel (no build isolation, which would download them).
# Usage: build_wheel.sh PACKAGE_BUILD_DIR OUT_DIR [PYTHON]
#   PACKAGE_BUILD_DIR: build/<preset>/bindings/python, which holds plyx/
#   OUT_DIR: where the .whl goes
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
built="$1"
out="$2"
python="${3:-/usr/bin/python3}"

[ -f "$built/plyx/__init__.py" ] && compgen -G "$built/plyx/_plyx*.so" >/dev/null || {
  echo "build_wheel: no built module in $built/plyx (build the plyx-python target first)" >&2
  exit 1
}
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cp "$here/pyproject.toml" "$here/setup.py" "$here/README.md" "$here/../../LICENSE" "$stage/"
mkdir "$stage/plyx"
cp "$built"/plyx/*.py "$built"/plyx/*.pyi "$built"/plyx/py.typed "$built"/plyx/_plyx*.so "$stage/plyx/"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
# The build writes its own build/ and egg-info into the stage, not into the sources.
(cd "$stage" && "$python" -m build --no-isolation --wheel --outdir "$out" . >"$stage/build.log" 2>&1) || {
  cat "$stage/build.log" >&2
  exit 1
}
ls "$out"/plyx-*.whl
