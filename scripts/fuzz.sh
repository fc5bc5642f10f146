#!/usr/bin/env bash
# The fuzz targets (libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer,
# clang), built in build-asan/ together with the sanitizer build of the tests.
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

# The sanitizer tree: clang, AddressSanitizer and UndefinedBehaviorSanitizer
# with no recovery, the standard library's bounds assertions (which also catch
# an overrun inside an object's own arrays), libFuzzer targets.
configure() {
  bash scripts/deps.sh base fuzz
  if [[ ! -f build-asan/CMakeCache.txt ]]; then
    cmake -S . -B build-asan -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DQF_WERROR=ON -DQF_SANITIZE=address,undefined -DQF_FUZZ=ON -DQF_BUILD_BENCHMARKS=OFF \
      -DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS
  fi
}

build() {
  configure
  cmake --build build-asan --target "${targets[@]/#/fuzz_}"
}

run() {  # run TARGET libFuzzer-flags...
  local target=$1; shift
  local work=build-asan/fuzz-corpus/$target
  mkdir -p "$work" build-asan/fuzz-crashes
  echo "fuzz.sh: $target $*"
  if ! build-asan/tests/reliability/fuzz/fuzz_"$target" "$@" -max_len="${max_len[$target]}" -print_final_stats=1 \
      -artifact_prefix=build-asan/fuzz-crashes/"$target"- "$work" tests/reliability/fuzz/corpus/"$target"; then
    echo "fuzz.sh: $target found a fault; replay it with" >&2
    echo "  bash scripts/fuzz.sh --reproduce $target build-asan/fuzz-crashes/$target-<name>" >&2
    return 1
  fi
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

case "${1:-}" in
  ci)
    build
    for t in "${targets[@]}"; do run "$t" -runs="${ci_runs[$t]}" -max_total_time=150; done
    ;;
  long)
    build
    if [[ -n "${2:-}" ]]; then chosen=("$2"); else chosen=("${targets[@]}"); fi
    for t in "${chosen[@]}"; do run "$t" -max_total_time="${3:-3600}"; done
    ;;
  configure)  # used by scripts/sanitize.sh
    configure
    ;;
  --reproduce)
    [[ $# -eq 3 ]] || { echo "usage: scripts/fuzz.sh --reproduce TARGET FILE" >&2; exit 2; }
    build
    build-asan/tests/reliability/fuzz/fuzz_"$2" "$3"
    ;;
  *)
    sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
