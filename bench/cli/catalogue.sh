#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A catalogue of 200 files of 30 s stereo at 48 kHz (16-bit WAV, generated):
# `qfhost meter --jsonl` over all of them against ffmpeg's
# `-af ebur128=peak=true -f null -` with as many processes side by side
# (`xargs -P`), on two cores (taskset -c 0,1: --jobs 2, -P 2) and on every
# core, in the same run. Prints the wall times and the ratio (ffmpeg /
# qfhost; above 1 means qfhost is faster), and the peak RSS of qfhost over
# 20 and over 200 files (memory should not grow with the files). Not run by
# ctest or CI; needs ffmpeg, sox, python3, taskset and a built tree.
#
# Usage: bench/cli/catalogue.sh [WORKDIR]   (default /dev/shm, else /tmp;
# about 1.2 GB of audio, removed at the end). QF_BENCH_FILES and
# QF_BENCH_SECONDS change the catalogue; QF_BENCH_RUNS the runs of each
# side (best taken, default 2).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
qfhost="$root/build/cli/qfhost"
[[ -x $qfhost ]] || { echo "build first: bash scripts/build.sh" >&2; exit 2; }
for program in ffmpeg sox python3 taskset; do
  command -v "$program" >/dev/null || { echo "needs $program" >&2; exit 2; }
done
base=${1:-$( [[ -d /dev/shm ]] && echo /dev/shm || echo /tmp )}
work=$(mktemp -d "$base/qfhost-catalogue.XXXXXX")
trap 'rm -rf "$work"' EXIT
files=${QF_BENCH_FILES:-200}
seconds=${QF_BENCH_SECONDS:-30}
runs=${QF_BENCH_RUNS:-2}
cores=$(nproc)

echo "generating $files files of $seconds s stereo in $work ..." >&2
# Eight different programmes (tones, noise, levels), copied to fill the list.
for v in 0 1 2 3 4 5 6 7; do
  sox -n -r 48000 -b 16 -c 2 "$work/v$v.wav" synth "$seconds" sine $((220 + 110 * v)) pinknoise \
    remix 1v0.6,2v0.2 2v0.6,1v0.2 vol "0.$((v + 2))"
done
for ((i = 0; i < files; ++i)); do
  cp "$work/v$((i % 8)).wav" "$work/file$i.wav"
  printf '%s\0' "$work/file$i.wav"
done >"$work/list0"
rm -f "$work"/v?.wav
head -z -n 20 "$work/list0" >"$work/list20"

source "$root/bench/cli/timed.sh"
qf() {  # qf CPUS JOBS LIST
  taskset -c "$1" "$qfhost" --quiet meter --files-from "$3" -0 --jsonl --jobs "$2"
}
ff() {  # ff CPUS PROCESSES LIST
  taskset -c "$1" xargs -0 -P "$2" -I{} ffmpeg -nostdin -hide_banner -nostats -i {} -af ebur128=peak=true -f null - \
    <"$3" 2>/dev/null
}
# The largest resident set of the run's processes, in MB.
peak_rss() {
  python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
print(f"{resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024:.0f}")' "$@"
}

all="0-$((cores - 1))"
printf '%-28s %10s %10s %7s\n' "$files files of $seconds s" "qfhost s" "ffmpeg s" "ratio"
for setting in "2:0,1" "$cores:$all"; do
  n=${setting%%:*}
  cpus=${setting#*:}
  q=$(timed "$runs" qf "$cpus" "$n" "$work/list0")
  f=$(timed "$runs" ff "$cpus" "$n" "$work/list0")
  printf '%-28s %10s %10s %7s\n' "$n cores (--jobs $n, -P $n)" "$q" "$f" "$(awk -v q="$q" -v f="$f" 'BEGIN { printf "%.2f", f / q }')"
done
echo "peak RSS of qfhost, every core: 20 files $(peak_rss "$qfhost" --quiet meter --files-from "$work/list20" -0 --jsonl) MB," \
  "$files files $(peak_rss "$qfhost" --quiet meter --files-from "$work/list0" -0 --jsonl) MB"
