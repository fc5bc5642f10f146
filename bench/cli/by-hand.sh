# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the command-line benchmarks: what a user would run by hand
# instead of qfhost level. volumedetect_per_track levels each file of
# $tracks the simplest way: volumedetect's mean volume, then volume to bring
# it to -23 dB (a peak-free RMS target, not loudness), written as
# $work/vd-NAME (ffmpeg's command line in the array $ff).
volumedetect_per_track() {
  local f mean
  for f in "${tracks[@]}"; do
    mean=$("${ff[@]/error/info}" -i "$f" -af volumedetect -f null - 2>&1 | awk '/mean_volume:/ { print $(NF - 1) }')
    "${ff[@]}" -i "$f" -af "volume=$(awk -v m="$mean" 'BEGIN { printf "%.2f", -23 - m }')dB" -c:a pcm_f32le "$work/vd-$(basename "$f")"
  done
}
