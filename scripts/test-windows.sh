#!/usr/bin/env bash
# Cross-builds the Windows x64 DLLs and tests (scripts/build-windows.sh) and
# runs the whole test suite under Wine, in a throwaway prefix inside build-win/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-windows.sh "$@"
status=0
ctest --test-dir build-win --output-on-failure -j "$(nproc)" || status=$?
# Let the prefix's wineserver finish before returning.
WINEPREFIX="$PWD/build-win/wineprefix" "$(command -v wineserver || echo /usr/lib/wine/wineserver)" -w || true
exit $status
