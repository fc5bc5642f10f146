#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a native program and the same program built for Windows (through the
# emulator) and requires identical output, line by line. Both outputs are
# kept as OUTPUT-linux.txt and OUTPUT-windows.txt for inspection.
# Usage: compare-with-native.sh OUTPUT NATIVE_EXE "NATIVE_ARGS" EMULATOR PREFIX WINDOWS_EXE "WINDOWS_ARGS"
# For --math output (lines "function argument argument result") the
# differences are also counted per function.
set -uo pipefail
output=$1 native=$2 native_args=$3 emulator=$4 prefix=$5 windows=$6 windows_args=$7
if [[ ! -x "$native" ]]; then
  echo "no native build at $native: build it first (scripts/build.sh) to compare with Linux"
  exit 0
fi
# Both runs at once: the automatic gain plug-in waits a quarter of a second
# at every gain computation. The argument lists are split on purpose.
# shellcheck disable=SC2086
"$native" $native_args >"$output-linux.txt" &
native_pid=$!
# shellcheck disable=SC2086
"$emulator" "$prefix" "$windows" $windows_args | tr -d '\r' >"$output-windows.txt" || { echo "Windows run failed"; exit 1; }
wait "$native_pid" || { echo "native run failed"; exit 1; }
lines=$(wc -l <"$output-linux.txt")
if cmp -s "$output-linux.txt" "$output-windows.txt"; then
  echo "$lines lines identical"
  exit 0
fi
echo "Linux and Windows outputs differ ($lines Linux lines):"
diff "$output-linux.txt" "$output-windows.txt" | head -40
if [[ "$native_args" == --math ]]; then
  echo "differing results per function:"
  paste -d' ' "$output-linux.txt" "$output-windows.txt" | awk '$4 != $8 { n[$1]++ } { t[$1]++ } END { for (f in t) printf "  %-7s %d of %d\n", f, n[f], t[f] }'
fi
exit 1
