#!/usr/bin/env bash
# Installs the Debian packages of the Windows job, when any is missing: the MinGW-w64 cross
# compiler (the POSIX-threads variant, whose C++ library has std::thread) and Wine to run the
# programs. Wine is the 64-bit part only; the 32-bit part would need the i386 architecture.
# The zh_CN.UTF-8 locale lets Wine play a Chinese Windows (code page 936).
set -euo pipefail
. "$(dirname "$0")/install-missing.sh"
packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 locales)
install_missing "${packages[@]}"
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf-\?8'; then
  as_root localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
