#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Formats the tracked C++ sources (*.cpp, *.h, *.inc) with .clang-format.
#   scripts/format.sh           rewrite the files that are not in the layout
#   scripts/format.sh --check   change nothing; list those files and exit 1
#                               if there are any
# CLANG_FORMAT picks the program (default clang-format). The layout is tuned
# for clang-format 14; another version may break some lines differently.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
command -v "$clang_format" >/dev/null || { echo "format.sh: $clang_format not found (bash scripts/deps.sh format)" >&2; exit 2; }
version=$("$clang_format" --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
[[ "$version" == 14 ]] || echo "format.sh: $clang_format is version ${version:-unknown}, the layout is tuned for 14" >&2

mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.inc')
case "${1:-}" in
  "")
    printf '%s\0' "${files[@]}" | xargs -0 -n 20 "$clang_format" -i
    ;;
  --check)
    unformatted=()
    for f in "${files[@]}"; do
      "$clang_format" --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
    done
    if ((${#unformatted[@]})); then
      echo "format.sh: ${#unformatted[@]} files are not in the .clang-format layout (run scripts/format.sh):" >&2
      printf '  %s\n' "${unformatted[@]}" >&2
      exit 1
    fi
    echo "format.sh: all ${#files[@]} files are in the layout"
    ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
