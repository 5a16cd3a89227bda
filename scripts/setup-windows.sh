#!/usr/bin/env bash
# Installs the Debian packages of the Windows job, when any is missing: the MinGW-w64 cross
# compiler (the POSIX-threads variant, whose C++ library has std::thread) and Wine to run the
# programs. Wine is the 64-bit part only; the 32-bit part would need the i386 architecture.
# The zh_CN.UTF-8 locale lets Wine play a Chinese Windows (code page 936).
set -euo pipefail
packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 locales)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
fi
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf-\?8'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
