#!/usr/bin/env bash
# Regenerates fixed_fields.txt with gfortran. The rows are committed; rerun only on purpose and
# read the diff.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
gfortran -O0 -o "$tmp/gen" gen.f90
"$tmp/gen"
echo "wrote $(wc -l < fixed_fields.txt) rows to fixed_fields.txt"
