#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds and runs the FFTW3 against KissFFT comparison behind the choice of
# FFTW3 for the command-line host's STFT. Needs libkissfft-dev (not a build
# dependency): apt-get install libkissfft-dev
set -euo pipefail
cd "$(dirname "$0")"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
g++ -std=c++20 -O2 -ffp-contract=off FftChoice.cpp -o "$out/fft-choice" \
  $(pkg-config --cflags --libs fftw3f kissfft-float) -lbenchmark -lpthread
"$out/fft-choice" --benchmark_min_time=0.2 "$@"
