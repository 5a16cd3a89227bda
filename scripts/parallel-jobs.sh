# Sourced by the build and test scripts: parallel_jobs prints how many jobs to run at once:
# CMAKE_BUILD_PARALLEL_LEVEL when it is set (a whole number of at least 1), otherwise the number
# of cores. Any other value stops the script with a line saying so.
parallel_jobs() {
  local n=${CMAKE_BUILD_PARALLEL_LEVEL:-}
  if [ -z "$n" ]; then
    nproc
  elif [[ $n =~ ^[0-9]+$ ]] && [ "$n" -ge 1 ]; then
    echo "$n"
  else
    echo "CMAKE_BUILD_PARALLEL_LEVEL is \"$n\"; expected a whole number of at least 1" >&2
    return 1
  fi
}
