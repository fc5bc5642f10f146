#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A spectral render, qfhost render Sextant4_6 --fft 4096 --overlap 2 on a
# 10-minute 48 kHz stereo float file, against ffmpeg's surround filter at the
# same window and overlap (win_size=4096, overlap=0.5), both pinned to the
# same cores: ROUNDS interleaved rounds (each side once per round, in turn),
# and the median wall, user and system times of each side; the ratio is
# ffmpeg's median wall time over qfhost's. A second qfhost (QFHOST_B, e.g.
# a copy of an earlier build with its bundles beside it in ../bundles) joins
# each round, for a before/after comparison in one run. Not run by ctest or
# CI; needs ffmpeg, taskset and a built tree (bash scripts/build.sh).
# By default each run replaces the previous round's output, so both sides
# also pay for freeing the old 576 MB file (qfhost at its final rename, after
# the new file is complete; ffmpeg when it truncates at the start). FRESH=1
# removes each side's output before its run, outside the timing, so that
# both write a new file.
#
# Usage: bench/cli/spectral-vs.sh [CORES] [ROUNDS] [WORKDIR]
#   CORES: a taskset list (default 0,1); ROUNDS: default 5; WORKDIR: default
#   a directory in /dev/shm (about 1.5 GB, removed at the end).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
qfhost="$root/build/cli/qfhost"
[[ -x $qfhost ]] || { echo "build first: bash scripts/build.sh" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "needs ffmpeg: apt-get install ffmpeg" >&2; exit 2; }
cores=${1:-0,1}
rounds=${2:-5}
base=${3:-$( [[ -d /dev/shm ]] && echo /dev/shm || echo /tmp )}
work=$(mktemp -d "$base/qfhost-spectral.XXXXXX")
trap 'rm -rf "$work"' EXIT
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)

echo "generating the 600 s stereo file in $work ..." >&2
"${ff[@]}" -f lavfi -i "aevalsrc=0.4*sin(2*PI*440*t)+0.2*sin(2*PI*660*t)|0.4*sin(2*PI*440*t)+0.2*sin(2*PI*990*t):s=48000:d=600" \
  -c:a pcm_f32le "$work/stereo.wav"

sides=(qfhost ffmpeg)
declare -A command output
output[qfhost]=$work/up-q.wav output[ffmpeg]=$work/up-f.wav output[qfhost_b]=$work/up-b.wav
command[qfhost]="$qfhost --quiet render Sextant4_6 $work/stereo.wav -o $work/up-q.wav --fft 4096 --overlap 2"
command[ffmpeg]="${ff[*]} -i $work/stereo.wav -af surround=chl_out=5.0:win_size=4096:overlap=0.5 -c:a pcm_f32le $work/up-f.wav"
if [[ -n ${QFHOST_B:-} ]]; then
  sides+=(qfhost_b)
  command[qfhost_b]="$QFHOST_B --quiet render Sextant4_6 $work/stereo.wav -o $work/up-b.wav --fft 4096 --overlap 2"
fi

# One run: "wall user system" in seconds, from GNU time's format or bash's.
run() {
  local start end times
  [[ ${FRESH:-0} == 1 ]] && rm -f "${output[$1]}"
  start=$(date +%s.%N)
  # shellcheck disable=SC2086
  times=$( { TIMEFORMAT='%U %S'; time taskset -c "$cores" ${command[$1]} >/dev/null; } 2>&1 )
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" -v t="$times" 'BEGIN { printf "%.3f %s\n", b - a, t }'
}

declare -A results
for ((r = 0; r < rounds; ++r)); do
  for side in "${sides[@]}"; do results[$side]+="$(run "$side")"$'\n'; done
  echo "round $((r + 1)) of $rounds" >&2
done

median() {  # column of the side's results
  printf '%s' "${results[$1]}" | awk -v c="$2" '{ print $c }' | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "cores $cores, $rounds rounds, medians in seconds"
printf '%-9s %7s %7s %7s\n' side wall user system
for side in "${sides[@]}"; do
  printf '%-9s %7s %7s %7s\n' "$side" "$(median "$side" 1)" "$(median "$side" 2)" "$(median "$side" 3)"
done
awk -v q="$(median qfhost 1)" -v f="$(median ffmpeg 1)" 'BEGIN { printf "ratio ffmpeg / qfhost (wall): %.2f\n", f / q }'
if [[ -n ${QFHOST_B:-} ]]; then
  awk -v q="$(median qfhost 1)" -v b="$(median qfhost_b 1)" 'BEGIN { printf "ratio qfhost_b / qfhost (wall): %.2f\n", b / q }'
fi
