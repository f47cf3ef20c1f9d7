#!/usr/bin/env bash
# Installs what the benchmark report sets beside plyx: gojq and Python's
# jsonschema from Debian, and smol-toml and ajv from npm into build/bench-peers
# (pinned by bench/peers/package-lock.json).
# jq, hyperfine and GNU time come with `make bench`'s own packages; node and
# npm come with the machine, else from Debian.
# A peer that cannot be installed is written to build/bench-peers/unavailable.tsv
# with the reason; the report then shows it as n/a. This script never fails.
set -uo pipefail
cd "$(dirname "$0")/../.."
dir=build/bench-peers
mkdir -p "$dir"
unavailable="$dir/unavailable.tsv"
: >"$unavailable"
note() {
  printf '%s\t%s\n' "$1" "$2" >>"$unavailable"
  echo "bench: $1 is not available: $2" >&2
}

if ! command -v gojq >/dev/null; then
  bash scripts/setup.sh gojq >"$dir/gojq.log" 2>&1 ||
    note gojq "installing Debian's gojq failed (see $dir/gojq.log)"
fi

if ! /usr/bin/python3 -c 'import jsonschema' >/dev/null 2>&1; then
  bash scripts/setup.sh python3-jsonschema >"$dir/jsonschema.log" 2>&1 ||
    note jsonschema "installing Debian's python3-jsonschema failed (see $dir/jsonschema.log)"
fi

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  # A machine whose node did not come from Debian brings npm along with it,
  # so Debian's npm is asked for only when neither is there.
  bash scripts/setup.sh nodejs npm >"$dir/node.log" 2>&1 ||
    note node "installing Debian's nodejs and npm failed (see $dir/node.log)"
fi

if command -v npm >/dev/null; then
  if ! cmp -s bench/peers/package-lock.json "$dir/package-lock.json" || [ ! -d "$dir/node_modules/smol-toml" ] ||
    [ ! -d "$dir/node_modules/ajv" ]; then
    cp bench/peers/package.json bench/peers/package-lock.json "$dir/"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error) >"$dir/npm.log" 2>&1 || {
      rm -f "$dir/package-lock.json"
      note smol-toml "npm ci failed (see $dir/npm.log)"
      note ajv "npm ci failed (see $dir/npm.log)"
    }
  fi
else
  note smol-toml "npm is missing"
  note ajv "npm is missing"
fi
exit 0
