#!/usr/bin/env bash
# Cross-builds the Windows x64 DLLs and tests (scripts/build-windows.sh) and
# runs the whole test suite under Wine, in a throwaway prefix inside build-win/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-windows.sh "$@"
cmake/wine-server.sh "$PWD/build-win/wineprefix" start
trap 'cmake/wine-server.sh "$PWD/build-win/wineprefix" stop' EXIT
ctest --test-dir build-win --output-on-failure -j "$(nproc)"
