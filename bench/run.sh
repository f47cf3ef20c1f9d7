#!/usr/bin/env bash
# Runs every benchmark: the Google Benchmark executables, then each
# whole-program script in bench/scripts/. Generated data goes to build/bench-data.
set -euo pipefail
cd "$(dirname "$0")/.."
export PLYX_BENCH_DATA="${PLYX_BENCH_DATA:-$PWD/build/bench-data}"
export PLYX_BIN="${PLYX_BIN:-$PWD/build/bench/cli/plyx}"
mkdir -p "$PLYX_BENCH_DATA"
for exe in build/bench/bench/*_bench; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe" --benchmark_counters_tabular=true
done
for script in bench/scripts/*.sh; do
  [ -f "$script" ] || continue
  echo "== $(basename "$script")"
  bash "$script"
done
