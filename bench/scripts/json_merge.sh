#!/usr/bin/env bash
# The whole program on JSON layers:
#   - a big merge (about 100 MB base + 10 MB overlay), timed with hyperfine next
#     to jq's deep merge of the same files in the same run; goal: 10x faster;
#   - its peak memory from /usr/bin/time -v; goal: at most 3x the input size;
#   - a small merge (about 3 KB + 1 KB) next to /bin/true; goal: within 3x.
# Data is generated once (seeded) into $PLYX_BENCH_DATA/json.
# Environment: PLYX_BIN (the plyx binary), PLYX_BENCH_DATA (data directory),
# BIG_RUNS / SMALL_RUNS to change the number of timed runs.
set -euo pipefail
cd "$(dirname "$0")/../.."
: "${PLYX_BIN:?set PLYX_BIN to the plyx binary}"
: "${PLYX_BENCH_DATA:?set PLYX_BENCH_DATA to a directory for generated data}"
big_runs="${BIG_RUNS:-3}"
small_runs="${SMALL_RUNS:-300}"

for tool in hyperfine jq /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "json_merge: $tool is missing (make bench installs it)" >&2; exit 1; }
done
[ -x "$PLYX_BIN" ] || { echo "json_merge: no plyx binary at $PLYX_BIN" >&2; exit 1; }

data="$PLYX_BENCH_DATA/json"
mkdir -p "$data"
if [ ! -f "$data/base.json" ] || [ ! -f "$data/overlay.json" ]; then
  echo "generating $data/base.json and overlay.json ..."
  python3 bench/gen_json.py "$data"
fi
if [ ! -f "$data/small-base.json" ] || [ ! -f "$data/small-overlay.json" ]; then
  python3 bench/gen_json.py "$data" --prefix small- --base-kb 3 --overlay-kb 1
fi
base="$data/base.json"
overlay="$data/overlay.json"
small_base="$data/small-base.json"
small_overlay="$data/small-overlay.json"

# A program that fails would time as very fast: check both answer first.
"$PLYX_BIN" "$small_base" "$small_overlay" >/dev/null
"$PLYX_BIN" "$base" "$overlay" >/dev/null

results="$(mktemp -d)"
trap 'rm -rf "$results"' EXIT

echo
echo "== big merge: $(du -h "$base" | cut -f1) + $(du -h "$overlay" | cut -f1)"
hyperfine --warmup 1 --runs "$big_runs" --export-json "$results/big.json" \
  -n plyx "$PLYX_BIN $base $overlay" \
  -n jq "jq -n 'reduce inputs as \$x ({}; . * \$x)' $base $overlay"

echo
echo "== peak memory of the big merge"
input_bytes=$(( $(stat -c %s "$base") + $(stat -c %s "$overlay") ))
peak_kb() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}
plyx_kb=$(peak_kb "$PLYX_BIN" "$base" "$overlay")
jq_kb=$(peak_kb jq -n 'reduce inputs as $x ({}; . * $x)' "$base" "$overlay")

echo
echo "== small merge: $(stat -c %s "$small_base") + $(stat -c %s "$small_overlay") bytes"
hyperfine -N --warmup 20 --runs "$small_runs" --export-json "$results/small.json" \
  -n plyx "$PLYX_BIN $small_base $small_overlay" \
  -n true "/bin/true"

python3 - "$results" "$input_bytes" "$plyx_kb" "$jq_kb" <<'EOF'
import json, sys
results, input_bytes, plyx_kb, jq_kb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
def means(name):
    with open(f"{results}/{name}.json") as f:
        return {r["command"]: r["mean"] for r in json.load(f)["results"]}
big, small = means("big"), means("small")
speedup = big["jq"] / big["plyx"]
memory = plyx_kb * 1024 / input_bytes
small_ratio = small["plyx"] / small["true"]
print()
print("== goals")
print(f"big merge: plyx {big['plyx']:.3f} s, jq {big['jq']:.3f} s: {speedup:.1f}x faster "
      f"(goal 10x: {'met' if speedup >= 10 else 'NOT met'})")
print(f"peak memory: plyx {plyx_kb / 1024:.0f} MiB, jq {jq_kb / 1024:.0f} MiB, input {input_bytes / 2**20:.0f} MiB: "
      f"{memory:.2f}x the input (goal 3x: {'met' if memory <= 3 else 'NOT met'})")
print(f"small merge: plyx {small['plyx'] * 1e3:.2f} ms, /bin/true {small['true'] * 1e3:.2f} ms: "
      f"{small_ratio:.1f}x (goal 3x: {'met' if small_ratio <= 3 else 'NOT met'})")
EOF
