#!/usr/bin/env bash
# Runs every benchmark: the Google Benchmark executables, then the report of
# plyx beside its peers (bench/scripts/report.py), which prints one table and
# writes it to build/bench-report.md. Generated data goes to build/bench-data.
# BENCH_QUICK=1 makes a quick pass with fewer runs of everything.
set -euo pipefail
cd "$(dirname "$0")/.."
export PLYX_BENCH_DATA="${PLYX_BENCH_DATA:-$PWD/build/bench-data}"
export PLYX_BIN="${PLYX_BIN:-$PWD/build/bench/cli/plyx}"
mkdir -p "$PLYX_BENCH_DATA"
gbench_args=(--benchmark_counters_tabular=true)
if [ "${BENCH_QUICK:-0}" != 0 ]; then
  gbench_args+=(--benchmark_min_time=0.05)
fi
for exe in build/bench/bench/*_bench; do
  [ -x "$exe" ] || continue
  echo "== $(basename "$exe")"
  "$exe" "${gbench_args[@]}"
done
python3 bench/scripts/report.py
