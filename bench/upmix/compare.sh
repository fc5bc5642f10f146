#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The upmix bench: our presets through `qfhost upmix` (as a user runs them:
# loudness matched) and ffmpeg's `surround` filter (its default and a few of
# its options) on the same generated material, measured by upmix_measure,
# printed as one Markdown table (the one in README.md).
#
#   bash bench/upmix/compare.sh [BUILD_DIR]       (default: build)
#
# The material: nine positions of constant-power panned pink noise, hard left
# to hard right, then uncorrelated ambience, 2 s each at 48 kHz (20 s).
# The `wide` column is measured against its own stage (hard left at +60
# degrees, between LF and LS); every other column against the fronts (+30).
set -euo pipefail
build=${1:-build}
qfhost="$build/cli/qfhost"
measure="$build/bench/upmix/upmix_measure"
[[ -x "$qfhost" && -x "$measure" ]] || { echo "compare.sh: build qfhost and upmix_measure first" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "compare.sh: ffmpeg not found" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$measure" material "$work/material.wav"
columns=()
for preset in front wide film wrap; do
  "$qfhost" --quiet upmix "$work/material.wav" -o "$work/$preset.wav" --preset "$preset" >/dev/null
  if [[ $preset == wide ]]; then columns+=("$preset@60=$work/$preset.wav")
  else columns+=("$preset=$work/$preset.wav"); fi
done
# ffmpeg's surround: its default (FFT 4096, overlap 0.5), a narrower
# soundfield (angle 60), and our STFT shape (2048, overlap 4).
declare -A ffmpeg=(
  ["ffmpeg surround"]="surround"
  ["ffmpeg angle=60"]="surround=angle=60"
  ["ffmpeg win_size=2048:overlap=0.75"]="surround=win_size=2048:overlap=0.75"
)
for name in "ffmpeg surround" "ffmpeg angle=60" "ffmpeg win_size=2048:overlap=0.75"; do
  out="$work/ff-${#columns[@]}.wav"
  ffmpeg -nostdin -v error -y -i "$work/material.wav" -af "${ffmpeg[$name]}" -c:a pcm_f32le "$out"
  columns+=("$name=$out")
done
"$measure" table "${columns[@]}"
