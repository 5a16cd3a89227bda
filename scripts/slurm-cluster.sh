# Sourced by the cluster test and benchmark: a real single-node Slurm cluster under one scratch
# folder, run as root without systemd. Every Slurm command must see SLURM_CONF (without it the
# clients would look the controller up through DNS).
#
#   . scripts/slurm-cluster.sh
#   slurm_cluster_start DIR CPUS [MAX_ARRAY_SIZE]
#                                    # munged, slurmctld, slurmd; exports SLURM_CONF; waits for idle
#                                    # (MAX_ARRAY_SIZE: the cluster's MaxArraySize, default Slurm's)
#   ...                              # sbatch, squeue, calrun --slurm, ...
#   slurm_cluster_stop DIR           # cancels every job, ends each daemon by its pid
#
# Call slurm_cluster_stop from an EXIT trap, so the daemons end also when a test fails.

slurm_cluster_packages=(slurmctld slurmd slurm-client munge)

# A TCP port on 127.0.0.1 that nothing listens on.
slurm_free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return
    fi
  done
}

slurm_cluster_start() {
  local dir=$1 cpus=$2 max_array=${3:-} i
  mkdir -p "$dir"/{etc,munge,run,log,state,spool}
  chmod 700 "$dir/munge"
  mungekey --create --keyfile="$dir/munge/munge.key" >/dev/null
  chmod 600 "$dir/munge/munge.key"
  cat > "$dir/etc/slurm.conf" <<CONF
ClusterName=wlcaltest
SlurmctldHost=localhost
SlurmUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/run/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
SlurmctldPort=$(slurm_free_port)
SlurmdPort=$(slurm_free_port)
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$dir/log/jobcomp.txt
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerParameters=batch_sched_delay=0
MpiDefault=none
MailProg=/bin/true
KillWait=5
ReturnToService=2
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=1000 State=UNKNOWN
PartitionName=main Nodes=localhost Default=YES MaxTime=INFINITE State=UP
${max_array:+MaxArraySize=$max_array}
CONF
  export SLURM_CONF="$dir/etc/slurm.conf"
  munged -F -f --key-file="$dir/munge/munge.key" --socket="$dir/run/munge.socket" \
    --pid-file="$dir/run/munged.pid" --log-file="$dir/log/munged.log" \
    --seed-file="$dir/munge/seed" >/dev/null 2>&1 &
  echo $! > "$dir/run/munged.daemon"
  for i in $(seq 50); do [ -S "$dir/run/munge.socket" ] && break; sleep 0.1; done
  setsid slurmctld -D -i >"$dir/log/slurmctld.out" 2>&1 &
  echo $! > "$dir/run/slurmctld.daemon"
  setsid slurmd -D -N localhost >"$dir/log/slurmd.out" 2>&1 &
  echo $! > "$dir/run/slurmd.daemon"
  for i in $(seq 300); do
    [ "$(sinfo -h -n localhost -o %T 2>/dev/null)" = idle ] && return 0
    sleep 0.1
  done
  echo "slurm-cluster: the node did not become idle; logs in $dir/log" >&2
  tail -n 5 "$dir"/log/slurm*.log >&2 || true
  return 1
}

# Ends the jobs, then every daemon by its saved pid (TERM, KILL after a few seconds), then any
# process a job left behind: those that still carry this cluster's SLURM_CONF, but this shell.
slurm_cluster_stop() {
  local dir=$1 d pid i p
  local conf="$dir/etc/slurm.conf"
  if [ -f "$dir/run/slurmctld.daemon" ]; then
    SLURM_CONF=$conf scancel --quiet --user=root 2>/dev/null || true
    for i in $(seq 100); do
      [ -z "$(SLURM_CONF=$conf squeue -h -o %i 2>/dev/null)" ] && break
      sleep 0.1
    done
  fi
  for d in slurmd slurmctld munged; do
    [ -f "$dir/run/$d.daemon" ] || continue
    pid=$(cat "$dir/run/$d.daemon")
    rm -f "$dir/run/$d.daemon"
    kill -TERM "$pid" 2>/dev/null || continue
    for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  for p in /proc/[0-9]*; do
    pid=${p#/proc/}
    [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ] && continue
    if { tr '\0' '\n' < "$p/environ"; } 2>/dev/null | grep -qxF "SLURM_CONF=$conf"; then
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
}
