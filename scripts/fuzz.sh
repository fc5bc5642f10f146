#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The fuzz targets (libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer,
# clang), built in build-asan/ together with the sanitizer build of the tests
# (configured by scripts/sanitize.sh configure asan; options in scripts/sanitizers.sh).
#
#   scripts/fuzz.sh ci                         every target for a fixed number of runs (CI)
#   scripts/fuzz.sh long [TARGET] [SECONDS]    a long run: every target (or one), 3600 s each
#   scripts/fuzz.sh --reproduce TARGET FILE    run one input, e.g. a crash file a run kept
#
# Targets: call_sequence (dispatcher and callback sequences for every plug-in),
# tolv_texts (the leveller's track list, measurements text and gain
# computation). Seeds are in tests/reliability/fuzz/corpus/TARGET; what a run
# finds goes to build-asan/fuzz-corpus/TARGET, crash files to
# build-asan/fuzz-crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(call_sequence tolv_texts)
# Runs per target in CI: a minute or two each on one core. The leveller's
# target computes gains for a quarter of its inputs, 250 ms each by design.
declare -A ci_runs=([call_sequence]=15000 [tolv_texts]=300)
# Longest input: about 300 calls of a sequence; three texts up to 24 000
# bytes (without it libFuzzer stays at the longest seed).
declare -A max_len=([call_sequence]=2048 [tolv_texts]=73000)

source scripts/sanitizers.sh

build() {
  bash scripts/sanitize.sh configure asan
  cmake --build "$qf_asan_tree" --target "${targets[@]/#/fuzz_}"
}

run() {  # run TARGET libFuzzer-flags...
  local target=$1; shift
  local work=$qf_asan_tree/fuzz-corpus/$target
  mkdir -p "$work" "$qf_asan_tree"/fuzz-crashes
  echo "fuzz.sh: $target $*"
  if ! "$qf_asan_tree"/tests/reliability/fuzz/fuzz_"$target" "$@" -max_len="${max_len[$target]}" -print_final_stats=1 \
      -artifact_prefix="$qf_asan_tree"/fuzz-crashes/"$target"- "$work" tests/reliability/fuzz/corpus/"$target"; then
    echo "fuzz.sh: $target found a fault; replay it with" >&2
    echo "  bash scripts/fuzz.sh --reproduce $target $qf_asan_tree/fuzz-crashes/$target-<name>" >&2
    return 1
  fi
}

case "${1:-}" in
  ci)
    build
    if (($(nproc) < ${#targets[@]})); then
      for t in "${targets[@]}"; do run "$t" -runs="${ci_runs[$t]}" -max_total_time=150; done
    else
      # One core each, all at once: the same runs in the time of the longest.
      mkdir -p "$qf_asan_tree"/fuzz-logs
      pids=()
      for t in "${targets[@]}"; do
        run "$t" -runs="${ci_runs[$t]}" -max_total_time=150 >"$qf_asan_tree/fuzz-logs/$t.log" 2>&1 &
        pids+=($!)
      done
      status=0
      for i in "${!targets[@]}"; do
        wait "${pids[$i]}" || status=1
        cat "$qf_asan_tree/fuzz-logs/${targets[$i]}.log"
      done
      exit "$status"
    fi
    ;;
  long)
    build
    if [[ -n "${2:-}" ]]; then chosen=("$2"); else chosen=("${targets[@]}"); fi
    for t in "${chosen[@]}"; do run "$t" -max_total_time="${3:-3600}"; done
    ;;
  --reproduce)
    [[ $# -eq 3 ]] || { echo "usage: scripts/fuzz.sh --reproduce TARGET FILE" >&2; exit 2; }
    build
    "$qf_asan_tree"/tests/reliability/fuzz/fuzz_"$2" "$3"
    ;;
  *)
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
