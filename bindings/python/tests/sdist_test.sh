#!/usr/bin/env bash
# The source distribution as a user gets it: made from the sources, then
# `pip install`ed offline into a fresh virtual environment of PYTHON, in a
# directory that holds nothing else, where it compiles the library and the
# module with CMake. The wheel pip made must be tagged for PYTHON, and the
# module's tests then pass against that install.
# Exits 77 when PYTHON has no venv module.
# Usage: sdist_test.sh SOURCE_DIR PYTHON PLYX_BIN
set -euo pipefail
source_dir=$1
python=$2
plyx_bin=$3

"$python" -c 'import venv, ensurepip' 2>/dev/null || {
  echo "skipped: $python has no venv or ensurepip module (Debian's python3-venv has them)"
  exit 77
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The sources' directory is not the current one, so nothing of it is found
# by accident.
cd "$work"
sdist=$("$python" "$source_dir/bindings/python/plyx_build.py" --sdist "$work/dist")
case "$(basename "$sdist")" in
  plyx-*.tar.gz) ;;
  *) echo "FAIL: no source distribution: $sdist"; exit 1 ;;
esac

"$python" -m venv "$work/venv"
venv_python=$work/venv/bin/python
env -u PYTHONPATH "$venv_python" -m pip install --no-index --no-build-isolation --quiet "$sdist" \
  >"$work/install.log" 2>&1 || { echo "FAIL: pip install of $(basename "$sdist"):"; cat "$work/install.log"; exit 1; }

env -u PYTHONPATH "$venv_python" - "$work/venv" <<'PY'
import pathlib, sys, sysconfig
import plyx
home = pathlib.Path(plyx.__file__).parent
assert home.is_relative_to(sys.argv[1]), f"plyx was imported from {home}"
for name in ("py.typed", "__init__.pyi"):
    assert (home / name).is_file(), f"{name} was not installed"
version = f"cp{sys.version_info[0]}{sys.version_info[1]}"
platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
want = f"Tag: {version}-{version}{sys.abiflags}-{platform}"
wheel = next(pathlib.Path(sys.argv[1]).glob("lib/python*/site-packages/plyx-*.dist-info/WHEEL")).read_text()
assert want in wheel.splitlines(), f"the wheel says\n{wheel}\nnot {want}"
PY

# The module's own tests, against the install: the sources give them only
# their data (PLYX_SOURCE_DIR) and the program's answers (PLYX_BIN).
cp -r "$source_dir/bindings/python/tests" "$work/tests"
cd "$work/tests"
if ! env -u PYTHONPATH PLYX_SOURCE_DIR="$source_dir" PLYX_BIN="$plyx_bin" "$venv_python" -B -m unittest discover \
     -p 'test_*.py' >"$work/tests.log" 2>&1; then
  echo "FAIL: the module's tests against the install:"; cat "$work/tests.log"; exit 1
fi
echo "ok: $(basename "$sdist") builds and installs with pip; $(tail -3 "$work/tests.log" | tr '\n' ' ')"
