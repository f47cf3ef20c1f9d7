#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each in turn, one process at a time.
#   FUZZ_SECONDS  seconds per target (default 60)
#   FUZZ_TARGETS  which targets, space-separated (default: all)
#   FUZZ_FLAGS    more libFuzzer flags, e.g. "-use_value_profile=1 -max_len=65536"
#   JOBS          build parallelism (default 2)
# The growing corpus of each target stays in build/fuzz/work/<target>/ between
# runs, and build/fuzz/history.tsv keeps one line per target run (time,
# target, seconds, executions, exec/s, edges, features, corpus, exit status)
# from which a campaign's totals add up. A crash, hang or broken property
# lands in build/fuzz/findings/<target>/ and makes the run fail; once fixed,
# the input belongs in fuzz/regressions/<target>/, where the unit tests
# replay it.
set -euo pipefail

# All in one function, read whole before it runs: editing the file during a
# long campaign cannot derail it.
main() {
  cd "$(dirname "$0")/.."

  seconds=${FUZZ_SECONDS:-60}
  read -r -a targets <<<"${FUZZ_TARGETS:-$(ls fuzz/entry | sed 's/\.cpp$//' | tr '\n' ' ')}"
  out=build/fuzz

  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "${JOBS:-2}" --target "${targets[@]/#/plyx-fuzz-}"

  # Symbolized reports; clang 19 does not bring a symbolizer, but any will do.
  if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ]; then
    symbolizer=$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer || true)
    [ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
  fi

  dict_for() {
    case "$1" in
      json | schema) echo fuzz/json.dict ;;
      toml) echo fuzz/toml.dict ;;
      path | scan) echo fuzz/ref.dict ;;
      pipeline)
        cat fuzz/json.dict fuzz/toml.dict fuzz/ref.dict >"$out/pipeline.dict"
        echo "$out/pipeline.dict"
        ;;
    esac
  }

  failed=()
  summary=()
  for t in "${targets[@]}"; do
    mkdir -p "$out/work/$t" "$out/findings/$t" "$out/logs"
    log="$out/logs/$t.log"
    corpora=("$out/work/$t")
    for dir in "fuzz/corpus/$t" "fuzz/regressions/$t"; do
      [ -d "$dir" ] && corpora+=("$dir")
    done
    echo "fuzz: $t for ${seconds}s" >&2
    status=0
    "$out/fuzz/plyx-fuzz-$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -dict="$(dict_for "$t")" -artifact_prefix="$out/findings/$t/" -print_final_stats=1 \
      ${FUZZ_FLAGS:-} "${corpora[@]}" >"$log" 2>&1 || status=$?
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    corp=$(sed -n 's/.* corp: \([^ ]*\).*/\1/p' <<<"$last")
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$(date -u +%FT%TZ)" "$t" "$seconds" "${execs:-?}" \
      "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$status" >>"$out/history.tsv"
    summary+=("$(printf '%-9s %12s %9s %7s %8s %12s' "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}")")
    if [ "$status" -ne 0 ]; then
      failed+=("$t")
      echo "fuzz: $t FAILED (exit $status); see $log" >&2
      grep -E 'plyx fuzz finding|ERROR: |SUMMARY: |Test unit written' "$log" >&2 || true
    fi
  done

  printf '%-9s %12s %9s %7s %8s %12s\n' target executions 'exec/s' edges features corpus
  printf '%s\n' "${summary[@]}"
  if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzz: findings in: ${failed[*]}" >&2
    exit 1
  fi
}

main "$@"
