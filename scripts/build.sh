#!/usr/bin/env bash
# build.sh DIR [cmake options...] [--target TARGET...]: configures and builds the suite in DIR, in
# one parallel build (every target named, or all of them, at once).
#
# The generator: Ninja where it is installed (scripts/setup.sh installs it), otherwise CMake's
# default (Makefiles). A folder configured before keeps the generator in its CMakeCache.txt, since
# CMake refuses to change it; only a folder made with Ninja where Ninja is no longer installed is
# started afresh (its CMakeCache.txt and CMakeFiles/ removed) with the default.
#
# Parallel jobs: CMAKE_BUILD_PARALLEL_LEVEL when set (e.g. CMAKE_BUILD_PARALLEL_LEVEL=4 on a
# shared machine), otherwise one per core.
set -euo pipefail
. "$(dirname "$0")/parallel-jobs.sh"
jobs=$(parallel_jobs)
dir=$1
shift
options=()
targets=()
while [ $# -gt 0 ]; do
  if [ "$1" == --target ]; then
    shift
    targets=("$@")
    break
  fi
  options+=("$1")
  shift
done

cache=$dir/CMakeCache.txt
generator=()
if [ -f "$cache" ]; then
  had=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$cache")
  if [ "$had" == Ninja ] && ! command -v ninja >/dev/null; then
    echo "build.sh: $dir was configured with Ninja, which is not installed; configuring it afresh"
    rm -rf "$cache" "$dir/CMakeFiles"
  fi
fi
if [ ! -f "$cache" ] && command -v ninja >/dev/null; then generator=(-G Ninja); fi

cmake -S "$(dirname "$0")/.." -B "$dir" "${generator[@]}" "${options[@]}" >/dev/null
build=(cmake --build "$dir" -j "$jobs")
if [ ${#targets[@]} -gt 0 ]; then build+=(--target "${targets[@]}"); fi
"${build[@]}"
