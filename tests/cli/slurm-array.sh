#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A catalogue as a Slurm job array: starts slurmctld and slurmd for one node
# on loopback (auth/none, so no munged), meters 12 generated files with
# `sbatch --array=0-3` running `qfhost meter --files-from LIST --shard
# $SLURM_ARRAY_TASK_ID/4 --jsonl`, and checks that the shards' JSON Lines,
# concatenated, hold the same documents as one unsharded run (ordered by
# their position in the list). Stops the daemons by their pid files.
# Usage: slurm-array.sh QFHOST. Exit 77 (skipped) where Slurm cannot run:
# not root, the programs missing, or the daemons not coming up.
set -euo pipefail
qfhost=$1
skip() { echo "slurm-array: skipped: $*"; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "needs root to start slurmctld and slurmd"
# CI installs them (scripts/deps.sh base): there a missing one fails.
for program in slurmctld slurmd sbatch scontrol sox python3; do
  command -v "$program" >/dev/null && continue
  [[ ${CI:-} == true ]] && { echo "slurm-array: $program is not installed (bash scripts/deps.sh base)" >&2; exit 1; }
  skip "$program is not installed (bash scripts/deps.sh base)"
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/qfhost-slurm.XXXXXX")
chmod 755 "$dir"
# Stops a daemon by its pid file, only if that pid is still the daemon.
stop() {
  local pidfile=$dir/$1.pid pid
  [[ -s $pidfile ]] || return 0
  pid=$(<"$pidfile")
  [[ $(cat "/proc/$pid/comm" 2>/dev/null) == "$1" ]] || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do [[ -e /proc/$pid ]] || return 0; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
}
cleanup() {
  stop slurmd
  stop slurmctld
  rm -rf "$dir"
}
trap cleanup EXIT

# Ports of this run's own, so that two runs on one machine stay apart.
port=$((20000 + RANDOM % 20000))
cat >"$dir/slurm.conf" <<EOF
ClusterName=qfhost-test
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/none
CredType=cred/none
CommunicationParameters=NoInAddrAny,NoCtldInAddrAny
NodeName=localhost NodeHostname=localhost NodeAddr=127.0.0.1 CPUs=$(($(nproc) < 4 ? 4 : $(nproc))) RealMemory=1000 State=UNKNOWN
PartitionName=debug Nodes=localhost Default=YES MaxTime=INFINITE State=UP
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
SwitchType=switch/none
MailProg=/bin/true
SlurmdParameters=config_overrides
ReturnToService=2
SchedulerParameters=batch_sched_delay=0
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
EOF
mkdir -p "$dir/state" "$dir/spool"
export SLURM_CONF=$dir/slurm.conf

# Twelve short stereo files at different levels, and their list.
for i in $(seq 0 11); do
  sox -n -r 48000 -c 2 "$dir/file $i.wav" synth 0.5 sine $((200 + 50 * i)) vol "0.$((i % 9 + 1))"
  echo "$dir/file $i.wav"
done >"$dir/list"

setsid slurmctld -D -c -i -f "$SLURM_CONF" </dev/null >"$dir/slurmctld.out" 2>&1 &
setsid slurmd -D -f "$SLURM_CONF" </dev/null >"$dir/slurmd.out" 2>&1 &
for _ in $(seq 100); do
  scontrol show node localhost 2>/dev/null | grep -q 'State=IDLE' && break
  sleep 0.1
done
if ! scontrol show node localhost 2>/dev/null | grep -q 'State=IDLE'; then
  tail -n 5 "$dir"/slurmctld.log "$dir"/slurmd.log "$dir"/*.out 2>/dev/null || true
  skip "slurmctld and slurmd did not bring the node up"
fi

cat >"$dir/shard.sh" <<EOF
#!/bin/bash
exec "$qfhost" --quiet meter --files-from "$dir/list" --shard "\$SLURM_ARRAY_TASK_ID/4" --jsonl --jobs 2
EOF
job=$(sbatch --parsable --array=0-3 --chdir="$dir" --output="$dir/shard-%a.jsonl" --error="$dir/shard-%a.err" \
  "$dir/shard.sh")
job=${job%%;*}

# Waits for every task of the array by asking the controller itself
# (sbatch --wait polls too slowly), 25 s at most.
states=""
for _ in $(seq 250); do
  states=$(scontrol show job "$job" 2>/dev/null | grep -o 'JobState=[A-Z_]*' || true)
  if [[ -n $states ]] && ! grep -qE 'PENDING|RUNNING|CONFIGURING|COMPLETING' <<<"$states"; then break; fi
  sleep 0.1
done
if [[ $(grep -c 'JobState=COMPLETED' <<<"$states") -ne 4 ]]; then
  echo "slurm-array: the array did not complete: $states" >&2
  tail -n 5 "$dir"/shard-*.err "$dir"/slurmctld.log "$dir"/slurmd.log >&2 || true
  exit 1
fi

"$qfhost" --quiet meter --files-from "$dir/list" --jsonl >"$dir/all.jsonl"
cat "$dir"/shard-{0,1,2,3}.jsonl >"$dir/merged.jsonl"
python3 - "$dir/list" "$dir/all.jsonl" "$dir/merged.jsonl" <<'EOF'
import json, sys
listed = open(sys.argv[1]).read().splitlines()
whole = [json.loads(line) for line in open(sys.argv[2])]
merged = [json.loads(line) for line in open(sys.argv[3])]
path = lambda d: d["files"][0]["path"]
assert [path(d) for d in whole] == listed, "the unsharded run is not in list order"
assert len(merged) == len(listed), f"{len(merged)} documents from the shards, {len(listed)} files"
merged.sort(key=lambda d: listed.index(path(d)))
assert merged == whole, "the shards' documents differ from the unsharded run's"
print(f"slurm-array: 4 shards, {len(merged)} documents, equal to one unsharded run")
EOF
