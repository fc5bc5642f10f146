#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds both plug-in libraries as Windows x64 DLLs (static C and C++
# runtimes) with the host layer and the tests into build-win/:
#   build-win/bundles/Tolv2_1.dll and build-win/bundles/Corvel4_6.dll
# Extra arguments go to cmake's configure step. Run the tests under Wine with
#   ctest --test-dir build-win
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh windows
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DQF_WERROR=ON "$@"
# The test discovery runs the test programs under Wine during the build:
# create the Wine prefix first, so that no discovery waits for it.
cmake/wine-run.sh "$PWD/build-win/wineprefix"
cmake/wine-server.sh "$PWD/build-win/wineprefix" start
trap 'cmake/wine-server.sh "$PWD/build-win/wineprefix" stop' EXIT
cmake --build build-win
