#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# qfhost against what a user would otherwise run, on the same generated
# 10-minute files in the same run: audio seconds per wall second for each, and
# the ratio (ffmpeg wall time / qfhost wall time; above 1 means qfhost is
# faster); the meter, panner and upmix rows take the best of five runs of
# each side, the leveller rows one run. Not run by ctest or CI; needs ffmpeg (apt-get install ffmpeg) and
# a built tree (bash scripts/build.sh), and taskset (util-linux) for the
# rows pinned to two cores.
#
# Usage: bench/cli/vs-ffmpeg.sh [WORKDIR]   (default: a directory in /dev/shm
# or /tmp; about 3 GB of audio files, removed at the end)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
qfhost="$root/build/cli/qfhost"
[[ -x $qfhost ]] || { echo "build first: bash scripts/build.sh" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "needs ffmpeg: apt-get install ffmpeg" >&2; exit 2; }
base=${1:-$( [[ -d /dev/shm ]] && echo /dev/shm || echo /tmp )}
work=$(mktemp -d "$base/qfhost-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
seconds=600
rate=48000
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)

echo "generating ${seconds} s files in $work ..." >&2
# Programme material: tones and noise at different levels per channel.
src8="aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*550*t)|0.3*sin(2*PI*330*t)|0.2*sin(2*PI*50*t)|0.1*sin(2*PI*900*t)+0.05*(random(0)-0.5)|0.1*sin(2*PI*950*t)|0.3*sin(2*PI*1000*t)|0.3*sin(2*PI*1000*t+1):s=$rate:d=$seconds"
"${ff[@]}" -f lavfi -i "$src8" -c:a pcm_f32le "$work/prog8.wav"
"${ff[@]}" -f lavfi -i "aevalsrc=0.5*sin(2*PI*440*t)+0.1*(random(0)-0.5):s=$rate:d=$seconds" -c:a pcm_f32le "$work/mono.wav"
"${ff[@]}" -f lavfi -i "aevalsrc=0.4*sin(2*PI*440*t)+0.2*sin(2*PI*660*t)|0.4*sin(2*PI*440*t)+0.2*sin(2*PI*990*t):s=$rate:d=$seconds" -c:a pcm_f32le "$work/stereo.wav"
# The leveller's programme: the same 10 minutes as four tracks of 150 s with
# different levels.
tracks=()
for t in 1 2 3 4; do
  gain=$(awk -v t=$t 'BEGIN { printf "%.3f", 1.0 / t }')
  "${ff[@]}" -ss $(( (t - 1) * 150 )) -t 150 -i "$work/prog8.wav" -af "volume=$gain" -c:a pcm_f32le "$work/track$t.wav"
  tracks+=("$work/track$t.wav")
done

source "$root/bench/cli/timed.sh"

loudnorm_two_pass() {
  local f measured args
  for f in "${tracks[@]}"; do
    measured=$("${ff[@]/error/info}" -i "$f" -af loudnorm=I=-23:TP=-1:LRA=11:print_format=json -f null - 2>&1 | sed -n '/^{/,/^}/p')
    args=$(echo "$measured" | awk -F'"' '/input_i/ {i=$4} /input_tp/ {tp=$4} /input_lra/ {lra=$4} /input_thresh/ {th=$4} /target_offset/ {off=$4}
      END { printf "measured_I=%s:measured_TP=%s:measured_LRA=%s:measured_thresh=%s:offset=%s", i, tp, lra, th, off }')
    "${ff[@]}" -i "$f" -af "loudnorm=I=-23:TP=-1:LRA=11:$args:linear=true" -ar $rate -c:a pcm_f32le "$work/loudnorm-$(basename "$f")"
  done
}

# The simplest levelling by hand: volumedetect_per_track.
source "$root/bench/cli/by-hand.sh"

rows=()
notes=()
row() {  # name, target ratio, qfhost seconds, ffmpeg seconds
  rows+=("$(awk -v n="$1" -v goal="$2" -v q="$3" -v f="$4" -v s=$seconds 'BEGIN {
    r = f / q; printf "| %s | %.1f | %.1f | %.2f | %.1fx | %s |", n, s / q, s / f, r, goal, (r >= goal ? "met" : "missed") }')")
}

echo "meter ..." >&2
plain=$(timed 5 "$qfhost" --quiet meter --no-loudness "$work/prog8.wav")
f=$(timed 5 "${ff[@]}" -i "$work/prog8.wav" -af astats -f null -)
row "meter --no-loudness, 8 channels (astats)" 2 "$plain" "$f"

# Loudness and true peak beside the meter (the default), against the plain
# meter and ffmpeg's ebur128 filter with true peak: the cost of loudness.
loud=$(timed 5 "$qfhost" --quiet meter "$work/prog8.wav")
f=$(timed 5 "${ff[@]}" -i "$work/prog8.wav" -af ebur128=peak=true -f null -)
row "meter with loudness and true peak, 8 channels (ebur128=peak=true)" 1 "$loud" "$f"
notes+=("meter wall time: ${plain} s with --no-loudness, ${loud} s with loudness and true peak ($(nproc) cores)")
# The same on a small machine: both sides pinned to the first 2 cores.
q=$(timed 5 taskset -c 0,1 "$qfhost" --quiet meter "$work/prog8.wav")
f=$(timed 5 taskset -c 0,1 "${ff[@]}" -i "$work/prog8.wav" -af ebur128=peak=true -f null -)
row "meter with loudness and true peak, 8 channels, 2 cores (ebur128=peak=true)" 4 "$q" "$f"

echo "panner ..." >&2
q=$(timed 5 "$qfhost" --quiet render EvenSweep4_6 "$work/mono.wav" -o "$work/pan-q.wav" --set "Pan Angle=30")
f=$(timed 5 "${ff[@]}" -i "$work/mono.wav" -af "pan=5.0|FL=0.5*c0|FR=0*c0|FC=0.866*c0|BL=0*c0|BR=0*c0" -c:a pcm_f32le "$work/pan-f.wav")
row "render EvenSweep4_6, mono to 5 (pan)" 2 "$q" "$f"
# The bytes' own write floor: dd of as many bytes into the same directory
# (a target of 0.83: within 1.2x of it).
bytes=$(stat -c %s "$work/pan-q.wav")
d=$(timed 5 dd if=/dev/zero of="$work/pan-dd.raw" bs=1M count=$(( bytes / 1048576 )) status=none)
row "render EvenSweep4_6, mono to 5, against dd of the same bytes" 0.83 "$q" "$d"

# The same on a disk-backed directory: qfhost syncs its output before the
# rename (a crash must not leave a truncated file in place of the old one),
# ffmpeg does not; write-back that starts while the file streams keeps the
# final sync short. QF_BENCH_DISK names the directory (default /var/tmp).
echo "panner on disk ..." >&2
disk=$(mktemp -d "${QF_BENCH_DISK:-/var/tmp}/qfhost-bench-disk.XXXXXX")
trap 'rm -rf "$work" "$disk"' EXIT
q=$(timed 5 "$qfhost" --quiet render EvenSweep4_6 "$work/mono.wav" -o "$disk/pan-q.wav" --set "Pan Angle=30")
f=$(timed 5 "${ff[@]}" -i "$work/mono.wav" -af "pan=5.0|FL=0.5*c0|FR=0*c0|FC=0.866*c0|BL=0*c0|BR=0*c0" -c:a pcm_f32le "$disk/pan-f.wav")
rm -rf "$disk"
row "render EvenSweep4_6, mono to 5 (pan), output on disk, synced vs not" 1 "$q" "$f"

echo "upmix ..." >&2
# The same window and overlap on both sides: FFT 4096 with overlap 2 is
# ffmpeg's win_size=4096, overlap=0.5 (its defaults).
q=$(timed 5 "$qfhost" --quiet render Sextant4_6 "$work/stereo.wav" -o "$work/up-q.wav" --fft 4096 --overlap 2)
f=$(timed 5 "${ff[@]}" -i "$work/stereo.wav" -af "surround=chl_out=5.0:win_size=4096:overlap=0.5" -c:a pcm_f32le "$work/up-f.wav")
row "render Sextant4_6, stereo to 5, FFT 4096, overlap 2 (surround)" 4 "$q" "$f"
# The same pinned to two cores (taskset -c 0,1), where the analysis, the
# plug-in and the resynthesis share them.
q=$(timed 5 taskset -c 0,1 "$qfhost" --quiet render Sextant4_6 "$work/stereo.wav" -o "$work/up-q.wav" --fft 4096 --overlap 2)
f=$(timed 5 taskset -c 0,1 "${ff[@]}" -i "$work/stereo.wav" -af "surround=chl_out=5.0:win_size=4096:overlap=0.5" -c:a pcm_f32le "$work/up-f.wav")
row "render Sextant4_6, stereo to 5, FFT 4096, overlap 2, 2 cores (surround)" 8 "$q" "$f"

echo "upmix to 5.1 ..." >&2
# qfhost upmix with the default preset (wrap until front is shipped) against
# surround at the preset's window and overlap (FFT 2048, overlap 4: win_size
# 2048, overlap 0.75); then the loudness match, which measures the upmix
# before it writes it, against the same command without it (goal: at most
# twice the time, a ratio of 0.5 or more).
preset=front
"$qfhost" upmix --list-presets | awk '$1 == "front" { found = 1 } END { exit !found }' || preset=wrap
raw=$(timed 5 "$qfhost" --quiet upmix "$work/stereo.wav" -o "$work/um-q.wav" --preset $preset --no-match-loudness)
f=$(timed 5 "${ff[@]}" -i "$work/stereo.wav" -af "surround=chl_out=5.1:win_size=2048:overlap=0.75" -c:a pcm_f32le "$work/um-f.wav")
row "upmix --preset $preset --no-match-loudness, stereo to 5.1 (surround win_size=2048:overlap=0.75)" 4 "$raw" "$f"
matched=$(timed 5 "$qfhost" --quiet upmix "$work/stereo.wav" -o "$work/um-m.wav" --preset $preset)
row "upmix --preset $preset with the loudness match (the ffmpeg column: the same without it)" 0.5 "$matched" "$raw"

echo "leveller ..." >&2
q=$(timed 1 "$qfhost" --quiet level "${tracks[@]}" -o "$work/levelled" --output -1)
f=$(timed 1 loudnorm_two_pass)
row "level, 4 tracks x 150 s, 8 channels, both passes (loudnorm two-pass)" 1 "$q" "$f"
# On 2 cores, against the two passes of volumedetect + volume per track.
q=$(timed 1 taskset -c 0,1 "$qfhost" --quiet level "${tracks[@]}" -o "$work/levelled" --output -1)
f=$(timed 1 taskset -c 0,1 bash -c "$(declare -p ff tracks work); $(declare -f volumedetect_per_track); volumedetect_per_track")
row "level, 4 tracks x 150 s, 8 channels, 2 cores (volumedetect + volume per track)" 2 "$q" "$f"

echo
echo "| task | qfhost audio s / wall s | ffmpeg audio s / wall s | ratio | target | |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
if ((${#notes[@]})); then printf '\n%s\n' "${notes[@]}"; fi
