#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one Windows program under Wine: ctest's cross-compiling emulator.
# Usage: wine-run.sh PREFIX [PROGRAM.exe [ARGS...]]
# PREFIX is a throwaway Wine prefix inside the build tree, created on first
# use under a lock so that parallel tests do not race to create it. Without a
# program the prefix is only created.
set -euo pipefail
export WINEDEBUG=-all
# No Mono or Gecko install prompts: nothing here needs .NET or HTML.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$1"
shift
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
# The registry files appear only when the wineserver exits: a marker of our
# own says that wineboot has finished.
ready="$WINEPREFIX/.quillfen-ready"
if [[ ! -f "$ready" ]]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [[ ! -f "$ready" ]]; then
      "$wine" wineboot --init >/dev/null 2>&1
      touch "$ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
(($# > 0)) || exit 0
exec "$wine" "$@"
