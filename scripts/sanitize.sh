#!/usr/bin/env bash
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/, clang, shared with the fuzz targets), then the concurrency
# tests under ThreadSanitizer (build-tsan/, only the targets they need): the
# host layer, the frame and the leveller instrumented, the other plug-ins not
# (see CMakeLists.txt); the leveller's by-design shared members and the other
# plug-ins' C library calls are suppressed, see tests/reliability/tsan.supp.
#   scripts/sanitize.sh [asan|tsan]   (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:history_size=7:suppressions=$PWD/tests/reliability/tsan.supp}
jobs=${QF_JOBS:-$(nproc)}  # QF_JOBS: fewer on a shared machine

asan() {
  bash scripts/fuzz.sh configure
  cmake --build build-asan
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
}

tsan() {
  bash scripts/deps.sh base
  cmake -S . -B build-tsan -G Ninja -DQF_WERROR=ON -DQF_SANITIZE=thread -DQF_BUILD_BENCHMARKS=OFF
  cmake --build build-tsan --target host_tests reliability_concurrency_tests gain_tests gain_text_tests frame_tests
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
    -R '^(HostInstance\.ParameterStoreIsSafeFromTwoThreads|Registry/EveryPluginConcurrently\..*|PendingLines\..*|TolvThreads\..*|Frame\.ControlCallsFromManyThreads.*)$'
}

case "${1:-both}" in
  asan) asan ;;
  tsan) tsan ;;
  both) asan; tsan ;;
  *) echo "usage: scripts/sanitize.sh [asan|tsan]" >&2; exit 2 ;;
esac
