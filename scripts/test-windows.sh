#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds the Windows x64 DLLs and tests (scripts/build-windows.sh) and
# runs the whole test suite under Wine, in a throwaway prefix inside build-win/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-windows.sh "$@"
cmake/wine-server.sh "$PWD/build-win/wineprefix" start
trap 'cmake/wine-server.sh "$PWD/build-win/wineprefix" stop' EXIT
# A test that fails is run once more: under Wine a test program now and then
# dies at start-up before running any of our code (no output, 0.01 s). The
# native and sanitizer stages run the same tests with no second chance.
ctest --test-dir build-win --output-on-failure -j "$(nproc)" --repeat until-pass:2
