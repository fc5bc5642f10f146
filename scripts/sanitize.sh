#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The test suite under the sanitizers (the trees and their options are in
# scripts/sanitizers.sh):
#   scripts/sanitize.sh configure asan|tsan   configure build-asan/ or build-tsan/ (and install what they need)
#   scripts/sanitize.sh asan    configure, build and run the whole suite under
#                               AddressSanitizer and UndefinedBehaviorSanitizer
#                               (clang; build-asan/ also holds the fuzz targets)
#   scripts/sanitize.sh tsan    configure, build and run the concurrency tests
#                               (ctest label tsan) under ThreadSanitizer
#   scripts/sanitize.sh [both]  asan, then tsan
# QF_JOBS sets the number of parallel tests (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/sanitizers.sh
jobs=${QF_JOBS:-$(nproc)}  # fewer on a shared machine

configure() {  # configure asan|tsan
  case "$1" in
    asan)
      bash scripts/deps.sh "${qf_asan_deps[@]}"
      cmake -S . -B "$qf_asan_tree" -G Ninja "${qf_asan_cmake[@]}"
      ;;
    tsan)
      bash scripts/deps.sh "${qf_tsan_deps[@]}"
      cmake -S . -B "$qf_tsan_tree" -G Ninja "${qf_tsan_cmake[@]}"
      ;;
    *) echo "usage: scripts/sanitize.sh configure asan|tsan" >&2; exit 2 ;;
  esac
}

asan() {
  configure asan
  cmake --build "$qf_asan_tree"
  ctest --test-dir "$qf_asan_tree" --output-on-failure -j "$jobs"
}

tsan() {
  configure tsan
  cmake --build "$qf_tsan_tree" --target tsan_tests
  ctest --test-dir "$qf_tsan_tree" --output-on-failure -j "$jobs" -L '^tsan$'
}

case "${1:-both}" in
  configure) [[ $# -eq 2 ]] || { echo "usage: scripts/sanitize.sh configure asan|tsan" >&2; exit 2; }; configure "$2" ;;
  asan) asan ;;
  tsan) tsan ;;
  both) asan; tsan ;;
  *) echo "usage: scripts/sanitize.sh [configure asan|tsan | asan | tsan | both]" >&2; exit 2 ;;
esac
