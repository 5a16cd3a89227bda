#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what clang-format makes of it with the
# repository's own style file (.clang-format); names every such file and shows the difference.
#
#   scripts/format-check.sh          check
#   scripts/format-check.sh --fix    format those files in place
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/install-missing.sh
command -v clang-format >/dev/null || install_missing clang-format
fix=0
[ "${1:-}" = --fix ] && fix=1
bad=0
while IFS= read -r f; do
  if ! clang-format --style=file "$f" | cmp -s - "$f"; then
    if [ $fix -eq 1 ]; then
      clang-format --style=file -i "$f"
      echo "formatted $f"
    else
      echo "not formatted: $f"
      clang-format --style=file "$f" | diff -u "$f" - | head -n 20 || true
      bad=1
    fi
  fi
done < <(git ls-files '*.cpp' '*.h')
if [ $bad -ne 0 ]; then
  echo "Formatting differs from .clang-format; scripts/format-check.sh --fix formats the files." >&2
  exit 1
fi
