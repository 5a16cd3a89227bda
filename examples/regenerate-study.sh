#!/usr/bin/env bash
# Regenerates the shipped example study (examples/study/) from the options recorded in
# examples/study/make_study.args. Run it only on purpose, after a change of the generator, and
# read the diff before committing it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
cmake --build "$build" --target make_study >/dev/null
read -r -a args < "$here/study/make_study.args"
"$build/examples/make_study" "${args[@]}" "$here/study"
