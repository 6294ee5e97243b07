#!/usr/bin/env bash
# Runs the recipes of "One batch over several machines" (bench/README.md) for real on this
# machine: a one-node Slurm (slurmctld and slurmd on localhost, munge for their keys, every file
# of it in a scratch folder) takes the job-array recipe over a list of small pictures the script
# makes, then GNU parallel takes the same list in parts with two slots. It checks that every file
# was converted exactly once, that a resubmitted array task only skips, and that the merged report
# has one line per file; it stops the daemons it started, whatever happens.
#
#   bench/cluster/run.sh [PICTURES] [PARTS]          (default: 300 pictures, 8 parts)
#
# veskconv-cli is the one on PATH (an installed package), else build/app/veskconv-cli. Needs root
# (the daemons run as root here) and the Debian packages slurm-wlm, munge, parallel and netpbm,
# which it installs when missing. The scratch folder is build-cluster/ and is made anew each run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
pictures=${1:-300}
parts=${2:-8}
work=$root/build-cluster

missing=()
for tool in slurmctld:slurm-wlm munged:munge parallel:parallel ppmpat:netpbm; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if ((${#missing[@]})); then
  apt-get install -y -q "${missing[@]}" >/dev/null
fi

if ! command -v veskconv-cli >/dev/null; then
  [[ -x $root/build/app/veskconv-cli ]] || { echo "no veskconv-cli on PATH nor in build/app" >&2; exit 1; }
  export PATH=$root/build/app:$PATH
fi
echo "veskconv-cli: $(command -v veskconv-cli)"

daemons=()
stop_daemons() {
  for pid in "${daemons[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${daemons[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_daemons EXIT

# A daemon left by an earlier run that was killed holds the ports: stop it by its pid file.
for pidfile in "$work"/run/*.pid; do
  [[ -f $pidfile ]] && kill "$(cat "$pidfile")" 2>/dev/null || true
done
rm -rf "$work"
mkdir -p "$work"/{run,state,spool,log,pictures}
chmod 700 "$work/run"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# --- The pictures and their list -------------------------------------------------------------
patterns=(gingham2 gingham3 madras tartan poles squig camo anticamo)
for ((i = 0; i < pictures; ++i)); do
  name=$(printf 'pic-%04d' "$i")
  ppmpat "-${patterns[i % ${#patterns[@]}]}" -randomseed=$i 64 48 2>/dev/null |
    ppmtobmp 2>/dev/null >"$work/pictures/$name.bmp"
done
find "$work/pictures" -name '*.bmp' | sort >"$work/all.txt"
echo "pictures: $(wc -l <"$work/all.txt") BMP files of 64 x 48 in $work/pictures"

# --- A one-node Slurm ------------------------------------------------------------------------
node=$(hostname -s)
cpus=$(nproc)
mungekey --create --keyfile="$work/run/munge.key" --force
munged --force --key-file="$work/run/munge.key" --socket="$work/run/munge.socket" \
  --pid-file="$work/run/munged.pid" --log-file="$work/log/munged.log" \
  --seed-file="$work/run/munge.seed" --foreground 2>>"$work/log/munged.log" &
daemons+=($!)

cat >"$work/slurm.conf" <<EOF
ClusterName=veskbench
SlurmctldHost=$node(127.0.0.1)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=46817
SlurmdPort=46818
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/run/munge.socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/run/slurmctld.pid
SlurmdPidFile=$work/run/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MpiDefault=none
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=bench Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$work/slurm.conf
for ((i = 0; i < 50; ++i)); do
  [[ -S $work/run/munge.socket ]] && break
  sleep 0.1
done
slurmctld -D -i -f "$SLURM_CONF" 2>>"$work/log/slurmctld.log" &
daemons+=($!)
slurmd -D -f "$SLURM_CONF" 2>>"$work/log/slurmd.log" &
daemons+=($!)
for ((i = 0; i < 60; ++i)); do
  state=$(sinfo -h -n "$node" -o %T 2>/dev/null || true)
  [[ $state == idle ]] && break
  sleep 1
done
[[ $state == idle ]] || fail "the node is '$state', not idle, after 60 s (see $work/log)"
echo "slurm: $(sinfo -h -o '%P %D node(s) %c CPUs %T') (slurm $(sinfo -V | cut -d' ' -f2))"

# wait_for JOB: until Slurm no longer lists the job or any task of its array.
wait_for() {
  for ((i = 0; i < 600; ++i)); do
    [[ -z $(squeue -h -j "$1" -o %i 2>/dev/null) ]] && return
    sleep 1
  done
  fail "job $1 still queued or running after 600 s"
}

# converted_once REPORT: every file of the list has one line in the report, and it is converted.
converted_once() {
  local report=$1
  [[ $(wc -l <"$report") -eq $pictures ]] ||
    fail "$report has $(wc -l <"$report") lines for $pictures files"
  diff <(sed -E 's/^\{"source":"([^"]*)".*/\1/' "$report" | sort) "$work/all.txt" >/dev/null ||
    fail "$report does not name every file of the list exactly once"
  local converted
  converted=$(grep -c '"status":"converted"' "$report" || true)
  [[ $converted -eq $pictures ]] || fail "$report: $converted of $pictures converted"
}

# targets_whole FOLDER: one PNG file per picture, each a PNG of the picture's size to file(1).
targets_whole() {
  targets=$(find "$1" -name '*.png' | wc -l)
  [[ $targets -eq $pictures ]] || fail "$targets PNG files in $1 for $pictures pictures"
  local others
  others=$(find "$1" -name '*.png' -exec file -b {} + | grep -vc '^PNG image data, 64 x 48,' || true)
  [[ $others -eq 0 ]] || fail "$others files in $1 are not PNG pictures of 64 x 48"
}

# --- The job array, as bench/README.md gives it ----------------------------------------------
cd "$work"
sed -e "s/--array=0-7/--array=0-$((parts - 1))/" -e "s/--cpus-per-task=2/--cpus-per-task=$cpus/" \
  -e "s/^N=8$/N=$parts/" >convert.sh <<'EOF'
#!/bin/bash
#SBATCH --array=0-7
#SBATCH --cpus-per-task=2
N=8
veskconv-cli --to png --jobs "$SLURM_CPUS_PER_TASK" --list all.txt \
    --shard "$SLURM_ARRAY_TASK_ID/$N" \
    --report "reports/part-$SLURM_ARRAY_TASK_ID.jsonl" -o converted
EOF
mkdir -p converted reports
start=$(date +%s%N)
job=$(sbatch --parsable --output=log/array-%a.out convert.sh)
merge=$(sbatch --parsable --output=log/merge.out --dependency=afterany:"$job" \
  --wrap 'cat reports/part-*.jsonl > run.jsonl')
wait_for "$merge"
took=$((($(date +%s%N) - start) / 1000000))
echo "job array $job: $parts tasks, merged by job $merge, $took ms"

for ((k = 0; k < parts; ++k)); do
  [[ -s reports/part-$k.jsonl ]] || fail "task $k wrote no report (log/array-$k.out: $(cat "log/array-$k.out" 2>/dev/null))"
done
converted_once run.jsonl
targets_whole converted
echo "  every file once: $pictures report lines, $pictures converted, $targets PNG files of 64 x 48"
for ((k = 0; k < parts; ++k)); do
  printf '  part %d: %d files\n' "$k" "$(wc -l <"reports/part-$k.jsonl")"
done

# A task that runs again (resubmitted, or requeued after its node failed) finds its targets there.
again=$((parts / 2))
before=$(find converted -name '*.png' -printf '%p %i %T@\n' | sort)
part=$(wc -l <"reports/part-$again.jsonl")
retry=$(sbatch --parsable --output=log/retry-%a.out --array="$again" convert.sh)
wait_for "$retry"
after=$(find converted -name '*.png' -printf '%p %i %T@\n' | sort)
skipped=$(grep -c '"status":"skipped"' "reports/part-$again.jsonl" || true)
[[ $skipped -eq $part && $(wc -l <"reports/part-$again.jsonl") -eq $part ]] ||
  fail "the resubmitted task $again skipped $skipped of its $part files"
[[ $before == "$after" ]] || fail "the resubmitted task $again changed files in converted/"
echo "  task $again resubmitted (job $retry): $skipped of $part files skipped, no target touched"
cat reports/part-*.jsonl >run-again.jsonl
[[ $(wc -l <run-again.jsonl) -eq $pictures ]] ||
  fail "the merged report after the retry has $(wc -l <run-again.jsonl) lines"
echo "  merged report after the retry: $(wc -l <run-again.jsonl) lines, one per file"

# --- GNU parallel, with this machine (":") for the recipe's hosts, two slots -------------------
rm -rf converted reports run.jsonl
mkdir -p converted reports
start=$(date +%s%N)
N=$parts
seq 0 $((N - 1)) | parallel -S : -j 2 \
  veskconv-cli --to png --jobs 1 --list "$work/all.txt" --shard {}/$N \
  --report "$work/reports/part-{}.jsonl" -o "$work/converted" --quiet
cat "$work"/reports/part-*.jsonl >run.jsonl
took=$((($(date +%s%N) - start) / 1000000))
converted_once run.jsonl
targets_whole converted
echo "GNU parallel: $N parts in 2 slots, $took ms"
echo "  every file once: $pictures report lines, $pictures converted, $targets PNG files of 64 x 48"
echo "PASS"
