#!/usr/bin/env bash
# fuzz.sh [SECONDS] [TARGET...]: builds the libFuzzer targets with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer (build-fuzz/) and runs each for SECONDS (default 20) from its
# seeds in tests/fuzz/seeds/<target>/, at most WLCAL_FUZZ_JOBS (default 2) at a time. An input
# that crashes, trips a sanitizer, allocates more than 2 GB or takes more than 10 s is a finding:
# it is kept as build-fuzz/findings/<target>/crash-* (or oom-*, timeout-*), and the script exits
# non-zero. Each run's last lines (inputs tried, coverage) are printed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(records_fuzz control_file_fuzz templates_instructions_fuzz derivatives_file_fuzz
    restart_record_fuzz model_inputs_fuzz driver_readers_fuzz study_check_fuzz calsum_readers_fuzz
    calreport_readers_fuzz calimport_readers_fuzz)
fi
jobs=${WLCAL_FUZZ_JOBS:-2}
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DWLCAL_FUZZ=ON \
  -DWLCAL_TESTS=OFF >/dev/null
cmake --build build-fuzz -j 4 --target "${targets[@]}" >/dev/null

run_one() {
  local t=$1
  # Absolute paths: the targets work in scratch directories of their own.
  local corpus=$PWD/build-fuzz/corpus/$t findings=$PWD/build-fuzz/findings/$t
  mkdir -p "$corpus" "$findings"
  if build-fuzz/tests/fuzz/"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" \
    "$PWD"/tests/fuzz/seeds/"$t" >build-fuzz/"$t".log 2>&1; then
    echo "$t: $(grep -aE '^stat::number_of_executed_units' build-fuzz/"$t".log | awk '{print $2}')" \
      "inputs in ${seconds} s, no finding"
  else
    echo "$t: FINDING (see build-fuzz/$t.log and $findings/)"
    tail -n 40 build-fuzz/"$t".log
    return 1
  fi
}

status=0
pids=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
