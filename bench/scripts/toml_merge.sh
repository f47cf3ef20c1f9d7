#!/usr/bin/env bash
# Times a whole run over big TOML layers: `plyx base.toml overlay.toml`
# (20 MB + 2 MB, generated once into $PLYX_BENCH_DATA by bench/gen_toml.py).
set -euo pipefail
cd "$(dirname "$0")/../.."
data="${PLYX_BENCH_DATA:-$PWD/build/bench-data}"
plyx="${PLYX_BIN:-$PWD/build/bench/cli/plyx}"
mkdir -p "$data"
if [ ! -f "$data/base.toml" ] || [ ! -f "$data/overlay.toml" ]; then
  python3 bench/gen_toml.py "$data"
fi
if ! command -v hyperfine >/dev/null; then
  echo "toml_merge: hyperfine is not installed (make bench installs it)" >&2
  exit 1
fi
hyperfine --warmup 1 --runs 10 \
  --command-name "plyx base.toml overlay.toml (20 MB + 2 MB)" \
  "'$plyx' '$data/base.toml' '$data/overlay.toml' >/dev/null"
