#!/usr/bin/env bash
# Builds the suite and runs every test: a Release build, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer. Builds and tests run CMAKE_BUILD_PARALLEL_LEVEL
# jobs at once when it is set, otherwise one per core.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/parallel-jobs.sh
jobs=$(parallel_jobs)
scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build --output-on-failure -j "$jobs"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DWLCAL_SANITIZE=ON
ctest --test-dir build-asan --output-on-failure -j "$jobs"
echo "All tests passed."
