#!/usr/bin/env bash
# Installs what is missing, builds, and runs the model wlmod once on the small hand-made case in
# examples/hand (a scratch copy of it), then prints the OUT.dat and DM.dat it wrote.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
work=$(mktemp -d)
cp -r examples/hand/. "$work"
(cd "$work" && "$root/build/wlmod/wlmod")
echo "== $work/H01/W01/out.dat (simulated levels, then one value per period)"
cat "$work/H01/W01/out.dat"
echo "== $work/H01/W01/DM.dat (DM value of each row)"
cat "$work/H01/W01/DM.dat"
