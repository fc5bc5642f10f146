# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the command-line benchmarks: timed RUNS COMMAND... runs the
# command RUNS times (its output dropped, its stderr kept in $work/last.err
# and shown if it fails) and prints the shortest wall time in seconds: the
# least disturbed run of each side.
now() { date +%s.%N; }
timed() {
  local runs=$1 start end best="" t
  shift
  for ((r = 0; r < runs; ++r)); do
    start=$(now)
    "$@" >/dev/null 2>"$work/last.err" || { cat "$work/last.err" >&2; echo "failed: $*" >&2; exit 1; }
    end=$(now)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [[ -z $best ]] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}
