#!/usr/bin/env bash
# The cluster test: calrun --slurm on a real single-node Slurm cluster started under a scratch
# folder (as root, no systemd), against calrun on one machine.
#   1. the example study through the cluster: every file the same byte for byte as after a local
#      calrun (case.rec without clock-time lines), nothing of the job left in the case folders;
#      the cluster's MaxArraySize is 4, so its six wells go as two arrays; then (1a) a study of
#      ten wells, as four arrays;
#   2. a run in which one well's model fails and another well is switched off: the failed well is
#      in the summary with its log, the exit status is 1, the other wells' results are complete
#      and the switched-off well's folder is untouched; --rerun-failed then reruns that well only;
#   3. a submission the cluster refuses (an unknown partition; no controller reachable): one line,
#      exit 1, the study unchanged;
#   4. a task stopped by SIGTERM in the middle of its estimation, as a time limit stops it: the
#      well failed, its restart record kept; --rerun-failed then resumes it from the record and
#      its result files are those of the local run (case.rec apart from the line saying where it
#      resumed).
# Usage: scripts/slurm-test.sh [BUILD_DIR]   (default build; the programs must be built)
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  echo "slurm-test: needs root (the test cluster's daemons run as root)" >&2
  exit 1
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
. "$root/scripts/install-missing.sh"
. "$root/scripts/slurm-cluster.sh"
install_missing "${slurm_cluster_packages[@]}"

scratch=$(mktemp -d /tmp/wlcal-slurm-test.XXXXXX)
cluster=$scratch/cluster
finish() {
  local status=$?
  slurm_cluster_stop "$cluster"
  if [ "$status" -eq 0 ] && [ -z "${WLCAL_KEEP:-}" ]; then rm -rf "$scratch"; else echo "slurm-test: kept $scratch" >&2; fi
}
trap finish EXIT
export PATH="$build/calrun:$build/estimator:$build/wlmod:$PATH"

fail() { echo "slurm-test: FAILED: $*" >&2; exit 1; }
# Every file of two trees the same (case.rec apart from clock times), the job folder excepted.
same_trees() {
  local a=$1 b=$2 f
  diff <(cd "$a" && find . -path ./study.slurm -prune -o -print | sort) \
       <(cd "$b" && find . -path ./study.slurm -prune -o -print | sort) ||
    fail "$a and $b hold different files"
  while IFS= read -r f; do
    case $f in
      */case.rec) cmp -s <(grep -Ev '[0-9]{1,2}:[0-9]{2}:[0-9]{2}' "$a/$f") \
                         <(grep -Ev '[0-9]{1,2}:[0-9]{2}:[0-9]{2}' "$b/$f") ;;
      *) cmp -s "$a/$f" "$b/$f" ;;
    esac || fail "$f differs between $a and $b"
  done < <(cd "$a" && find . -path ./study.slurm -prune -o -type f -print)
}

# MaxArraySize 4 (array indices 1 to 3): the six wells of the example study go as two arrays,
# the ten of step 1a as four.
slurm_cluster_start "$cluster" 4 4

# 1. The example study, on one machine and through the cluster.
cp -r "$root/examples/study" "$scratch/local"
cp -r "$root/examples/study" "$scratch/cluster-run"
(cd "$scratch/local" && calrun study.nam > "$scratch/local.out" 2> "$scratch/local.err")
(cd "$scratch/cluster-run" &&
  calrun --slurm --poll 0.5 study.nam -- --cpus-per-task=2 > "$scratch/run1.out" 2> "$scratch/run1.err") ||
  fail "calrun --slurm ended with status $? ($(tail -n 3 "$scratch/run1.err"))"
grep -qx "6 wells: 6 calibrated" "$scratch/run1.err" ||
  fail "no closing summary: $(cat "$scratch/run1.err")"
[ -z "$(find "$scratch/cluster-run" -name currentw.lst -o -name pest_slots)" ] ||
  fail "currentw.lst or slot folders left behind"
[ -z "$(find "$scratch/cluster-run/study.slurm" -name 'task-*' -type d)" ] || fail "task folders left"
same_trees "$scratch/local" "$scratch/cluster-run"
echo "slurm-test: the example study through the cluster: every file as on one machine"

# 1a. Ten wells under MaxArraySize 4: four arrays waited for as one job.
"$build/examples/make_study" --seed 5 --gauges 2 --wells 5 --days 60 "$scratch/ten-local" >/dev/null
cp -r "$scratch/ten-local" "$scratch/ten-cluster"
(cd "$scratch/ten-local" && calrun study.nam > /dev/null 2> "$scratch/ten-local.err")
(cd "$scratch/ten-cluster" && calrun --slurm --poll 0.5 study.nam > "$scratch/ten.out" 2> "$scratch/ten.err") ||
  fail "calrun --slurm on ten wells ended with status $? ($(tail -n 3 "$scratch/ten.err"))"
grep -q "submitted: 10 tasks, one per well, in 4 arrays of at most 3 (the cluster's MaxArraySize is 4)" \
  "$scratch/ten.err" || fail "not four arrays: $(head -n 3 "$scratch/ten.err")"
grep -qx "10 wells: 10 calibrated" "$scratch/ten.err" || fail "no closing summary: $(cat "$scratch/ten.err")"
[ "$(wc -l < "$scratch/ten-cluster/study.slurm/job.id")" -eq 4 ] || fail "job.id does not name 4 jobs"
same_trees "$scratch/ten-local" "$scratch/ten-cluster"
echo "slurm-test: ten wells as four arrays under MaxArraySize 4: every file as on one machine"

# 2. G01/W02's model fails; G02/W03 is switched off.
standin=$scratch/standin
mkdir -p "$standin"
cat > "$standin/wlmod.exe" <<SH
#!/bin/sh
# The model, failing for well W02 of gauge G01.
set -- \$(tr -d '\r' < currentw.lst)
[ "\$1 \$2" = "G01 W02" ] && exit 1
exec "$build/wlmod/wlmod.exe"
SH
chmod +x "$standin/wlmod.exe"
run=$scratch/cluster-run
sed -i 's/W03       1/W03       0/' "$run/G02.ctr"
cp -a "$run/G02/W03" "$scratch/W03-before"
touch -d '2001-01-01' "$scratch/stamp" && find "$run/G02/W03" -exec touch -h -d '2001-01-01' {} +
status=0
(cd "$run" && PATH="$standin:$PATH" calrun --slurm --poll 0.5 study.nam > /dev/null 2> "$scratch/run2.err") ||
  status=$?
[ "$status" -eq 1 ] || fail "a failed well gave exit status $status"
grep -qx "6 wells: 4 calibrated, 1 failed, 1 switched off" "$scratch/run2.err" ||
  fail "summary of the failing run: $(cat "$scratch/run2.err")"
grep -Eqx "  G01/W02: failed \(.*\); log study.slurm/task-[0-9]+.log" "$scratch/run2.err" ||
  fail "the failed well is not shown with its log: $(cat "$scratch/run2.err")"
log=$(grep -Eo "log study.slurm/task-[0-9]+.log" "$scratch/run2.err" | head -n 1 | cut -c5-)
grep -q "wlmod.exe" "$run/$log" || fail "$log does not show the model failure"
[ -z "$(find "$run/G02/W03" -newer "$scratch/stamp")" ] || fail "switched-off G02/W03 was touched"
diff -r "$scratch/W03-before" "$run/G02/W03" > /dev/null || fail "switched-off G02/W03 changed"
for w in G01/W01 G01/W03 G02/W01 G02/W02; do
  for f in case.pst case.par case.res case.sen input.dat periods.dat para.tpl out.tpl; do
    cmp -s "$scratch/local/$w/$f" "$run/$w/$f" || fail "$w/$f differs after the failing run"
  done
done
(cd "$run" && calrun --slurm --poll 0.5 --rerun-failed study.nam > /dev/null 2> "$scratch/run3.err") ||
  fail "the rerun ended with status $?: $(cat "$scratch/run3.err")"
grep -q "submitted: 1 task, one per well" "$scratch/run3.err" || fail "the rerun did not submit one task"
grep -qx "6 wells: 5 calibrated, 1 switched off" "$scratch/run3.err" ||
  fail "summary of the rerun: $(cat "$scratch/run3.err")"
sed -i 's/W03       0/W03       1/' "$run/G02.ctr"
same_trees "$scratch/local" "$run"
echo "slurm-test: a failing well: shown with its log, exit 1, the others complete, rerun alone"

# 3. A refused submission changes nothing.
cp -r "$root/examples/study" "$scratch/refused"
cp -r "$root/examples/study" "$scratch/refused-before"
status=0
(cd "$scratch/refused" &&
  calrun --slurm study.nam -- --partition=nosuchpartition > /dev/null 2> "$scratch/run4.err") ||
  status=$?
[ "$status" -eq 1 ] || fail "a refused submission gave exit status $status"
[ "$(wc -l < "$scratch/run4.err")" -eq 1 ] || fail "a refusal of more than one line: $(cat "$scratch/run4.err")"
grep -q "^calrun: the cluster refused the job: .*partition" "$scratch/run4.err" ||
  fail "refusal: $(cat "$scratch/run4.err")"
diff -r "$scratch/refused-before" "$scratch/refused" > /dev/null || fail "a refused submission changed the study"
# No controller reachable: the cluster's configuration with a port nothing listens on.
sed "s/^SlurmctldPort=.*/SlurmctldPort=$(slurm_free_port)/" "$SLURM_CONF" > "$scratch/unreachable.conf"
status=0
(cd "$scratch/refused" && SLURM_CONF=$scratch/unreachable.conf calrun --slurm study.nam \
  > /dev/null 2> "$scratch/run5.err") || status=$?
[ "$status" -eq 1 ] || fail "an unreachable controller gave exit status $status"
grep -q "^calrun: the cluster refused the job: .*Unable to contact slurm controller" "$scratch/run5.err" ||
  fail "unreachable controller: $(cat "$scratch/run5.err")"
[ "$(wc -l < "$scratch/run5.err")" -eq 1 ] || fail "more than one line: $(cat "$scratch/run5.err")"
diff -r "$scratch/refused-before" "$scratch/refused" > /dev/null || fail "an unreachable controller changed the study"
echo "slurm-test: a refused submission (bad partition, no controller): one line, exit 1, the study unchanged"
# 4. A task stopped by SIGTERM (scancel --signal=TERM --full: the batch shell and everything it
#    started, as at a time limit), then --rerun-failed. The model is slowed down so that the
#    well is caught in the middle.
slow=$scratch/slow
mkdir -p "$slow"
cat > "$slow/wlmod.exe" <<SH
#!/bin/sh
sleep 0.05
exec "$build/wlmod/wlmod.exe"
SH
chmod +x "$slow/wlmod.exe"
stop=$scratch/stopped
cp -r "$root/examples/study" "$stop"
(cd "$stop" && PATH="$slow:$PATH" calrun --slurm --poll 0.5 study.nam G01/W01 -- --cpus-per-task=1 \
  > /dev/null 2> "$scratch/run6.err") &
waiter=$!
for _ in $(seq 1 600); do
  grep -aq '^after-iteration [2-9]' "$stop/G01/W01/case.restart" 2>/dev/null && break
  sleep 0.1
done
grep -aq '^after-iteration [2-9]' "$stop/G01/W01/case.restart" 2>/dev/null ||
  fail "G01/W01 kept no restart record of its second iteration: $(cat "$scratch/run6.err")"
scancel --signal=TERM --full "$(cat "$stop/study.slurm/job.id")"
status=0
wait "$waiter" || status=$?
[ "$status" -eq 1 ] || fail "a task stopped by SIGTERM gave exit status $status"
grep -qx "1 well: 1 failed" "$scratch/run6.err" || fail "summary of the stopped run: $(cat "$scratch/run6.err")"
[ -f "$stop/G01/W01/case.restart" ] || fail "the stopped well left no restart record"
(cd "$stop" && calrun --slurm --poll 0.5 --rerun-failed study.nam G01/W01 > /dev/null 2> "$scratch/run7.err") ||
  fail "the rerun of the stopped well ended with status $?: $(cat "$scratch/run7.err")"
grep -qx "1 well: 1 calibrated" "$scratch/run7.err" || fail "summary of the rerun: $(cat "$scratch/run7.err")"
grep -q "G01/W01: resumed from its restart record case.restart" "$stop"/study.slurm/task-1.log ||
  fail "the rerun did not resume: $(cat "$stop"/study.slurm/task-1.log)"
for f in case.par case.sen case.res; do
  cmp -s "$scratch/local/G01/W01/$f" "$stop/G01/W01/$f" || fail "G01/W01/$f differs after the resume"
done
[ "$(grep -c '^Estimation resumed ' "$stop/G01/W01/case.rec")" -eq 1 ] || fail "no resumed line in case.rec"
cmp -s <(grep -v '^Estimation resumed ' "$stop/G01/W01/case.rec") "$scratch/local/G01/W01/case.rec" ||
  fail "G01/W01/case.rec differs after the resume"
[ ! -e "$stop/G01/W01/case.restart" ] || fail "the record stayed after the estimation ended"
echo "slurm-test: a task stopped by SIGTERM: failed, its record kept; --rerun-failed resumes it"
echo "slurm-test: passed"
