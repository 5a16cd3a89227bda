#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures and builds the suite in DIR.
set -euo pipefail
dir=$1
shift
cmake -S "$(dirname "$0")/.." -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
