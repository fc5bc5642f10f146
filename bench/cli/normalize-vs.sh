#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# qfhost normalize against the normalisers people use, on the same generated
# files in the same run: ffmpeg's loudnorm in its two-pass linear mode (first
# pass print_format=json, second pass with the measured_* values and
# linear=true), bs1770gain (--ebu -a: measures, then writes the gained file)
# and loudgain (computes a track gain and writes tags only; its row is the
# loudness its gain would give, measured input + gain). Target -23 LUFS,
# ceiling -1 dBTP. Every written file is measured by ffmpeg's ebur128 filter
# (the last lavfi.r128.I, 0.01 LU, and its true peak); wall time is one run
# of each. Not run by ctest or CI.
#
# Needs ffmpeg, bs1770gain and loudgain (apt-get install -y ffmpeg bs1770gain
# loudgain) and a built tree (bash scripts/build.sh).
# Usage: bench/cli/normalize-vs.sh [WORKDIR] [SECONDS]   (default: a
# directory in /dev/shm or /tmp, removed at the end; the 5.1 file is SECONDS
# long, 600 by default, the others a third of it)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
qfhost="$root/build/cli/qfhost"
[[ -x $qfhost ]] || { echo "build first: bash scripts/build.sh" >&2; exit 2; }
for tool in ffmpeg bs1770gain loudgain; do
  command -v $tool >/dev/null || { echo "needs $tool: apt-get install -y $tool" >&2; exit 2; }
done
base=${1:-$( [[ -d /dev/shm ]] && echo /dev/shm || echo /tmp )}
seconds=${2:-600}
short=$((seconds / 3))
work=$(mktemp -d "$base/qfhost-normalize.XXXXXX")
trap 'rm -rf "$work"' EXIT
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)
target=-23
ceiling=-1

echo "generating files in $work ..." >&2
# Music-like stereo: pink noise, its level moving with a slow swell and 4 Hz
# accents; 5.1: six such channels at different levels (the LFE low-passed);
# speech-like mono: brown noise in 200-600 ms bursts with pauses.
"${ff[@]}" -f lavfi -i "anoisesrc=d=$short:c=pink:a=0.3:seed=1" -f lavfi -i "anoisesrc=d=$short:c=pink:a=0.3:seed=2" \
  -filter_complex "[0][1]amerge=inputs=2,volume='0.5+0.4*sin(2*PI*t/7)*(0.7+0.3*sin(2*PI*4*t))':eval=frame" \
  -c:a pcm_f32le "$work/stereo.wav"
inputs=() chain=""
for c in 0 1 2 3 4 5; do
  inputs+=(-f lavfi -i "anoisesrc=d=$seconds:c=pink:a=0.25:seed=$((c + 10))")
  chain+="[$c]"
done
"${ff[@]}" "${inputs[@]}" -filter_complex \
  "${chain}amerge=inputs=6,pan=5.1|c0=c0|c1=0.9*c1|c2=0.8*c2|c3=0.5*c3|c4=0.4*c4|c5=0.4*c5,volume='0.6+0.3*sin(2*PI*t/11)':eval=frame" \
  -c:a pcm_f32le "$work/surround.wav"
"${ff[@]}" -f lavfi -i "anoisesrc=d=$short:c=brown:a=0.5:seed=7" \
  -af "volume='if(lt(mod(t\,0.9)\,0.5)\,1\,0.02)':eval=frame,highpass=f=100,lowpass=f=5000" -c:a pcm_f32le "$work/mono.wav"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
# ffmpeg's integrated loudness (0.01 LU) and true peak of a file.
measure() {
  local text i tp
  text=$(ffmpeg -nostdin -hide_banner -i "$1" -af ebur128=peak=true:metadata=1,ametadata=print:key=lavfi.r128.I \
    -f null - 2>&1)
  i=$(echo "$text" | sed -n 's/.*lavfi.r128.I=//p' | tail -1)
  tp=$(echo "$text" | sed -n '/True peak:/,$ s/ *Peak: *\([-0-9.]*\).*/\1/p' | tail -1)
  echo "$i $tp"
}
row() {  # tool file seconds measured-file [I]
  local m i tp
  if [[ -n ${5:-} ]]; then i=$5; tp="n/a"; else m=$(measure "$4"); i=${m% *}; tp=${m#* }; fi
  awk -v tool="$1" -v f="$2" -v t="$3" -v i="$i" -v tp="$tp" -v target=$target \
    'BEGIN { printf "| %-10s | %-26s | %8.2f | %+6.2f | %5s | %7s |\n", f, tool, i, i - target, tp, t }'
}

loudnorm() {
  local in=$1 out=$2 json args
  json=$(ffmpeg -nostdin -hide_banner -i "$in" -af loudnorm=I=$target:TP=$ceiling:LRA=50:print_format=json -f null - 2>&1 |
    sed -n '/^{/,/^}/p')
  args=$(echo "$json" | awk -F'"' '/input_i/ {i=$4} /input_tp/ {tp=$4} /input_lra/ {lra=$4} /input_thresh/ {th=$4} /target_offset/ {off=$4}
    END { printf "measured_I=%s:measured_TP=%s:measured_LRA=%s:measured_thresh=%s:offset=%s", i, tp, lra, th, off }')
  "${ff[@]}" -i "$in" -af "loudnorm=I=$target:TP=$ceiling:LRA=50:$args:linear=true:print_format=summary" \
    -ar 48000 -c:a pcm_f32le "$out"
}

echo "| file       | tool                       | I (LUFS) |  miss  |  dBTP | wall s  |"
echo "|------------|----------------------------|---------:|-------:|------:|--------:|"
for name in stereo surround mono; do
  in="$work/$name.wav"
  start=$(now); "$qfhost" -q normalize "$in" -o "$work/$name-qf.wav" --target $target --true-peak $ceiling >/dev/null 2>&1
  row "qfhost normalize" $name "$(elapsed "$start")" "$work/$name-qf.wav"
  start=$(now); loudnorm "$in" "$work/$name-ln.wav"
  row "ffmpeg loudnorm (2 pass)" $name "$(elapsed "$start")" "$work/$name-ln.wav"
  mkdir -p "$work/bs-$name"
  start=$(now); bs1770gain --quiet --ebu -a -o "$work/bs-$name" "$in" >/dev/null 2>&1 || true
  t=$(elapsed "$start")
  out=$(find "$work/bs-$name" -type f | head -1)
  if [[ -n $out ]]; then row "bs1770gain --ebu -a" $name "$t" "$out"; else echo "| $name | bs1770gain: no output | | | | $t |"; fi
  # loudgain: reference -18 LUFS, -5 dB pre-gain for -23; the gain it finds
  # applied to ffmpeg's measurement of the input.
  start=$(now); lg=$(loudgain -q -O -d -5 -K $ceiling "$in" 2>/dev/null | awk -F'\t' 'NR == 2 { print $9 }' || true)
  t=$(elapsed "$start")
  if [[ -n $lg ]]; then
    m=$(measure "$in")
    row "loudgain (gain only)" $name "$t" "" "$(awk -v i="${m% *}" -v g="${lg% dB}" 'BEGIN { printf "%.2f", i + g }')"
  else
    echo "| $name | loudgain: no gain (layout not supported) | | | | $t |"
  fi
done
