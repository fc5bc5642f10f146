#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the build needs, only those that are missing.
# Usage: scripts/deps.sh [GROUP...]   groups: base (default), windows, fuzz, format
#   base: compilers, build tools and the libraries the build links (libsndfile,
#   FFTW, libebur128, libsoxr, cairo, LV2 headers), and the programs the tests run
#   beside ours: sox, flac and ffmpeg as peers for the command line, the LV2
#   validator and the LV2 hosts (lilv-utils, lv2file, jalv with jackd2,
#   ecasound, lv2proc), lilv for our own LV2 test host, python3, whose XML
#   parser checks the SVG plots, and strace, which shows that qfhost syncs an
#   output before it renames it; help2man, which makes the man pages from
#   qfhost's --help; Slurm (slurmctld, slurmd, the client and munge), which
#   the job array test starts for one node on loopback.
#   windows: the MinGW-w64 cross compiler (posix threads), GoogleTest sources
#   to build for Windows, and Wine to run the Windows tests.
#   fuzz: clang with its sanitizer and libFuzzer runtimes, the symbolizer
#   for their reports, and lld, which links that tree.
#   format: clang-format 14, for scripts/format.sh.
set -euo pipefail

declare -A groups=(
  [base]="build-essential cmake ninja-build pkg-config binutils libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev libfftw3-dev libcli11-dev nlohmann-json3-dev libebur128-dev libsoxr-dev libcairo2-dev lv2-dev liblilv-dev sordi lilv-utils lv2file jalv jackd2 ecasound lv2proc sox flac ffmpeg strace python3 help2man slurmctld slurmd slurm-client munge"
  [windows]="cmake ninja-build g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools googletest wine64"
  [fuzz]="clang libclang-rt-14-dev llvm lld"
  [format]="clang-format"
)

wanted=()
for group in "${@:-base}"; do
  [[ -n "${groups[$group]:-}" ]] || { echo "deps.sh: unknown group '$group'" >&2; exit 2; }
  for pkg in ${groups[$group]}; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || wanted+=("$pkg")
  done
done
if ((${#wanted[@]})); then
  echo "deps.sh: installing ${wanted[*]}"
  sudo=""; [[ $(id -u) -eq 0 ]] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${wanted[@]}"
fi
