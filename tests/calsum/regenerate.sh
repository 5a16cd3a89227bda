#!/usr/bin/env bash
# regenerate.sh [BUILD_DIR]: rewrites the expected files of the calsum golden tests from the
# current program's outputs. Read `git diff tests/calsum` before committing the result.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/../.."
cmake --build "$build" --target calsum_tests -j 4
WLCAL_REGENERATE=1 "$build/tests/calsum/calsum_tests" \
  --gtest_filter='CalsumStudy.*Golden*:CalsumStudy.SameGauge*:CalsumStudy.NoGauges*:CalsumRealFiles.Reads*'
git status --short tests/calsum
