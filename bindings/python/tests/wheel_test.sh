#!/usr/bin/env bash
# The wheel as `make python` builds it, installed offline into a fresh
# virtual environment and imported from a directory that holds nothing of
# the sources. Exits 77 when python3-build or python3-venv is missing.
# Usage: wheel_test.sh PACKAGE_BUILD_DIR SOURCE_DIR PYTHON
set -euo pipefail
built="$1"
source_dir="$2"
python="$3"

for module in build venv ensurepip setuptools wheel; do
  if ! "$python" -c "import $module" 2>/dev/null; then
    echo "skipped: $python has no $module module (make python installs it)"
    exit 77
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
wheel="$(bash "$source_dir/bindings/python/build_wheel.sh" "$built" "$work/dist" "$python")"
case "$(basename "$wheel")" in
  plyx-*-cp3*-cp3*-linux_*.whl) ;;
  *) echo "FAIL: the wheel is not tagged for this interpreter and platform: $wheel"; exit 1 ;;
esac

"$python" -m venv "$work/venv"
"$work/venv/bin/pip" install --no-index --quiet "$wheel"

mkdir -p "$work/clean/examples"
cp "$source_dir/examples/base.json" "$source_dir/examples/production.json" "$work/clean/examples/"
cd "$work/clean"
got="$(env -u PYTHONPATH "$work/venv/bin/python" -c \
  'import plyx; print(plyx.load(["examples/base.json", "examples/production.json"])["service"])')"
expected="{'name': 'orders-api', 'port': 8080, 'workers': 16, 'debug': False}"
if [ "$got" != "$expected" ]; then
  echo "FAIL: the installed module printed: $got"
  echo "      expected:                     $expected"
  exit 1
fi
# The package came from the venv, with its type information.
env -u PYTHONPATH "$work/venv/bin/python" - "$work/venv" <<'PY'
import pathlib, sys
import plyx
home = pathlib.Path(plyx.__file__).parent
assert home.is_relative_to(sys.argv[1]), home
for name in ("py.typed", "__init__.pyi"):
    assert (home / name).is_file(), name
PY
echo "ok: $(basename "$wheel") installs into a fresh venv and merges the examples"
