#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# qfhost level against the plain two-pass levelling by hand (ffmpeg's
# volumedetect, then volume, per track), both pinned to the same cores, on
# the leveller's programme of bench/cli/vs-ffmpeg.sh: four 8-channel 48 kHz
# float tracks at different levels. Rounds alternate the two sides; each
# row gives the median wall time of the rounds, the median CPU time (user +
# system) and the ratio of the medians (ffmpeg / qfhost: above 1 means
# qfhost is faster). Not run by ctest or CI; needs ffmpeg and taskset
# (util-linux), and a built tree.
#
# Usage: bench/cli/level-vs.sh [WORKDIR] [SECONDS] [ROUNDS] [CORES] [-- QFHOST-OPTIONS...]
#   WORKDIR  where the tracks go (default /dev/shm or /tmp; removed at the end)
#   SECONDS  length of each track (default 150)
#   ROUNDS   interleaved rounds (default 3)
#   CORES    taskset's list (default 0,1)
# Options after "--" go to every qfhost level run (e.g. --target -23).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
qfhost=${QFHOST:-$root/build/cli/qfhost}
[[ -x $qfhost ]] || { echo "build first: bash scripts/build.sh" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "needs ffmpeg: apt-get install ffmpeg" >&2; exit 2; }
args=()
while (($#)) && [[ $1 != -- ]]; do args+=("$1"); shift; done
(($#)) && shift
extra=("$@")
base=${args[0]:-$( [[ -d /dev/shm ]] && echo /dev/shm || echo /tmp )}
seconds=${args[1]:-150}
rounds=${args[2]:-3}
cores=${args[3]:-0,1}
rate=48000
work=$(mktemp -d "$base/qfhost-level.XXXXXX")
trap 'rm -rf "$work"' EXIT
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)

echo "generating 4 tracks of ${seconds} s in $work ..." >&2
# The material of bench/cli/vs-ffmpeg.sh: tones and noise at different levels
# per channel, cut into four tracks, track t at 1/t of the level.
src8="aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*550*t)|0.3*sin(2*PI*330*t)|0.2*sin(2*PI*50*t)|0.1*sin(2*PI*900*t)+0.05*(random(0)-0.5)|0.1*sin(2*PI*950*t)|0.3*sin(2*PI*1000*t)|0.3*sin(2*PI*1000*t+1):s=$rate:d=$((seconds * 4))"
"${ff[@]}" -f lavfi -i "$src8" -c:a pcm_f32le "$work/prog8.wav"
tracks=()
for t in 1 2 3 4; do
  gain=$(awk -v t=$t 'BEGIN { printf "%.3f", 1.0 / t }')
  "${ff[@]}" -ss $(((t - 1) * seconds)) -t $seconds -i "$work/prog8.wav" -af "volume=$gain" -c:a pcm_f32le "$work/track$t.wav"
  tracks+=("$work/track$t.wav")
done
rm -f "$work/prog8.wav"

source "$root/bench/cli/by-hand.sh"

# One timed run: prints "wall cpu" in seconds (cpu: user + system of the
# command and its children).
TIMEFORMAT='%R %U %S'
run() {
  local t
  { t=$( { time "$@" >/dev/null 2>"$work/last.err"; } 2>&1 ); } || { cat "$work/last.err" >&2; exit 1; }
  awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.3f %.3f\n", a[1], a[2] + a[3] }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# Each run writes into a directory emptied first: replacing the last run's
# files would add the freeing of their pages to either side.
qw=() qc=() fw=() fc=()
for ((r = 1; r <= rounds; ++r)); do
  rm -rf "$work/levelled" "$work"/vd-*
  read -r w c < <(run taskset -c "$cores" "$qfhost" --quiet level "${tracks[@]}" -o "$work/levelled" --output -1 "${extra[@]}")
  qw+=("$w") qc+=("$c")
  rm -rf "$work/levelled" "$work"/vd-*
  read -r w c < <(run taskset -c "$cores" bash -c "$(declare -p ff tracks work); $(declare -f volumedetect_per_track); volumedetect_per_track")
  fw+=("$w") fc+=("$c")
  echo "round $r: qfhost ${qw[-1]} s (cpu ${qc[-1]} s), ffmpeg ${fw[-1]} s (cpu ${fc[-1]} s)" >&2
done
q=$(printf '%s\n' "${qw[@]}" | median)
f=$(printf '%s\n' "${fw[@]}" | median)
qcpu=$(printf '%s\n' "${qc[@]}" | median)
fcpu=$(printf '%s\n' "${fc[@]}" | median)
echo "| job | qfhost wall s (cpu s) | volumedetect + volume wall s (cpu s) | ratio |"
echo "|---|---|---|---|"
awk -v s="$seconds" -v c="$cores" -v x="${extra[*]}" -v q="$q" -v f="$f" -v qc="$qcpu" -v fc="$fcpu" -v n="$rounds" 'BEGIN {
  printf "| level, 4 tracks x %d s, 8 channels, cores %s%s | %.2f (%.2f) | %.2f (%.2f) | %.2fx (median of %d) |\n",
    s, c, (x == "" ? "" : ", " x), q, qc, f, fc, f / q, n }'
