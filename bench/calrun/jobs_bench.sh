#!/usr/bin/env bash
# A study of many ten-year wells calibrated one well after another (calrun, PEST_SLOTS = CPUS)
# and several wells at once (calrun --jobs CPUS, one slot each), side by side in one run, with
# finite-difference derivatives and with model derivatives (JACFILE 1): the wall time of each,
# the ratio, and a check that both leave the same files and the same transcript.
#
# Usage: bench/calrun/jobs_bench.sh [BUILD_DIR [CPUS [GAUGES [WELLS_PER_GAUGE [YEARS]]]]]
#   (defaults: build, 12, 6, 10, 10: 60 ten-year wells of 121 parameters, Precip in m)
#   WLCAL_BENCH_ROUNDS=N: each pair N times, the order of the two alternated (default 1)
# The programs are bound to the first CPUS processors (taskset); the load average of the machine
# is printed before and after, since other work on it moves every figure.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cpus=${2:-12}
gauges=${3:-6}
wells=${4:-10}
years=${5:-10}
rounds=${WLCAL_BENCH_ROUNDS:-1}
export PATH="$build/calrun:$build/estimator:$build/wlmod:$PATH"
unset PEST_SLOTS
scratch=$(mktemp -d "${TMPDIR:-/tmp}/wlcal-jobs-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cpu_list=0-$((cpus - 1))

now() { date +%s.%N; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

"$build/examples/make_study" --seed 1 --gauges "$gauges" --wells "$wells" --years "$years" \
  --precip-unit m "$scratch/fd" >/dev/null
cp -R "$scratch/fd" "$scratch/derivatives"
# JACFILE 1: the sixth item of base line 4.
for f in "$scratch"/derivatives/base/*.ctl; do
  sed -i '4s/^\( *[0-9]* *[0-9]* single point *[0-9]* *\)0/\11/' "$f"
done
grep -q 'single point   1   1' "$scratch/derivatives/base/g01.ctl"

echo "jobs_bench: $((gauges * wells)) wells of $years years, $cpus CPUs ($cpu_list), rounds $rounds"
echo "load average before: $(load)"

# run MODE STUDY DIR: one calrun of the study copied into DIR; prints the seconds.
run() {
  local mode=$1 study=$2 dir=$3 t0 t1
  rm -rf "$dir"
  cp -R "$scratch/$study" "$dir"
  t0=$(now)
  if [ "$mode" == sequential ]; then
    (cd "$dir" && PEST_SLOTS=$cpus taskset -c "$cpu_list" calrun study.nam >console.txt 2>errors.txt)
  else
    (cd "$dir" && taskset -c "$cpu_list" calrun --jobs "$cpus" study.nam >console.txt 2>errors.txt)
  fi
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }'
}

for study in derivatives fd; do
  for ((r = 1; r <= rounds; r++)); do
    if ((r % 2 == 1)); then
      s=$(run sequential "$study" "$scratch/seq")
      j=$(run jobs "$study" "$scratch/jobs")
    else
      j=$(run jobs "$study" "$scratch/jobs")
      s=$(run sequential "$study" "$scratch/seq")
    fi
    same=$(diff -r -x errors.txt "$scratch/seq" "$scratch/jobs" >/dev/null && echo "same files and transcript" ||
      echo "FILES DIFFER")
    ratio=$(awk -v a="$s" -v b="$j" 'BEGIN { printf "%.1f", a / b }')
    echo "$study: calrun with PEST_SLOTS=$cpus ${s} s, calrun --jobs $cpus ${j} s, ${ratio} times" \
      "faster; $same; $(tail -n +1 "$scratch/jobs/errors.txt" | grep ' wells: ')"
  done
done
echo "load average after: $(load)"
