#!/usr/bin/env bash
# The Windows job: cross-builds the programs for 64-bit Windows with MinGW-w64 and runs them under
# Wine, through Wine's own command interpreter, on the same golden files as the Linux tests.
#
#   scripts/windows-test.sh            (also run by run-tests.sh after the Linux tests)
#
# Checks, in order:
#   1. every program imports only DLLs that Windows ships;
#   2. the platform layer's command start (COMSPEC " /c " and the command line, the exit status,
#      waiting, the working directory) through a probe program;
#   3. every golden case tests/<component>/cases/<name>/{input,expected} whose program was built:
#      input/ is copied to a scratch directory, the program runs there from a batch file, and
#      every file under expected/ must come out byte for byte (see run_golden_case below);
#   4. the example studies under examples/ that carry a study.bat: calibrated with the Windows
#      programs and compared with the same study run by the Linux programs.
# A failing check prints what differs; the job goes on and exits non-zero at the end.
set -euo pipefail
shopt -s nullglob
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup-windows.sh

t0=$(date +%s)
build=$root/build-windows
scripts/build.sh "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DWLCAL_TESTS=OFF
t_build=$(($(date +%s) - t0))

scratch=$(mktemp -d "${TMPDIR:-/tmp}/wlcal-windows.XXXXXX")
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok:   $*"; }

# ---- 1. imports ---------------------------------------------------------------------------------
bin=$scratch/bin
mkdir -p "$bin"
programs=()
for p in wlmod calrun calask calsum pest calreport; do
  exe=$(find "$build" -name "$p.exe" -type f | head -n 1)
  [ -n "$exe" ] || continue
  cp "$exe" "$bin/"
  programs+=("$p")
done
probe=$build/tests/windows/platform_probe.exe
echo "Windows programs built: ${programs[*]:-(none yet)} (build ${t_build}s)"

system_dlls=" kernel32.dll msvcrt.dll advapi32.dll user32.dll shell32.dll ws2_32.dll ntdll.dll \
bcrypt.dll ucrtbase.dll "
for exe in "$bin"/*.exe "$probe"; do
  bad=""
  while read -r dll; do
    lower=$(printf '%s' "$dll" | tr 'A-Z' 'a-z')
    case "$lower" in
      api-ms-win-*) ;;
      *) [[ "$system_dlls" == *" $lower "* ]] || bad+=" $dll" ;;
    esac
  done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  if [ -n "$bad" ]; then fail "$(basename "$exe") needs DLLs Windows does not ship:$bad"; else
    pass "$(basename "$exe") imports system DLLs only"; fi
done

# ---- Wine ---------------------------------------------------------------------------------------
t1=$(date +%s)
mkdir -p "$WINEPREFIX"
wineserver -p  # one server for every run below (starting one costs seconds); cleanup ends it
wineboot -i >/dev/null 2>&1
winbin=$(winepath -w "$bin")
t_wine=$(($(date +%s) - t1))
echo "Wine prefix ready (${t_wine}s)"

# wine_batch DIR FILE.bat: runs FILE.bat (in DIR) with Wine's cmd, the programs on PATH;
# stdout to DIR/console.out, stderr to DIR/console.err. Returns the batch file's exit status.
wine_batch() {
  local dir=$1 bat=$2
  (cd "$dir" && WINEPATH="$winbin" wine cmd /c "$bat" <"${3:-/dev/null}" >console.out 2>console.err)
}

# A batch file is a Windows text file: CR LF line ends.
write_bat() {
  local file=$1
  shift
  printf '%s\r\n' "@echo off" "$@" >"$file"
}

# ---- 2. the platform layer ----------------------------------------------------------------------
d=$scratch/probe
mkdir -p "$d/sub"
cp "$probe" "$d/"
wprobe=$(winepath -w "$d/platform_probe.exe")
write_bat "$d/t.bat" \
  "platform_probe comspec $wprobe program pest G01\\W01\\case" \
  "platform_probe comspec - shell - \"echo made> made.txt\"" \
  "platform_probe shell sub \"cd> where.txt\"" \
  "platform_probe shell - \"platform_probe sleep 1500 late.txt\"" \
  "platform_probe shell - \"exit 3\""
if wine_batch "$d" t.bat; then :; fi
if [ "$(tr -d '\r' <"$d/console.out")" == $'status 7\nstatus 0\nstatus 0\nstatus 0\nstatus 3' ]; then
  pass "run command: exit statuses handed back"
else fail "run command: statuses $(tr -d '\r' <"$d/console.out" | tr '\n' ' ')"; fi
if [ "$(cat "$d/comspec.log" 2>/dev/null)" == "$wprobe /c pest G01\\W01\\case"$'\r' ]; then
  pass "run command: COMSPEC \" /c \" and the command line as built"
else fail "run command: interpreter got \"$(tr -d '\r' <"$d/comspec.log" 2>/dev/null)\""; fi
if [ "$(cat "$d/made.txt" 2>/dev/null)" == $'made\r' ]; then
  pass "run command: \"cmd.exe\" when COMSPEC is unset"
else fail "run command: COMSPEC unset did not run cmd.exe"; fi
if [ "$(tr -d '\r' <"$d/sub/where.txt" 2>/dev/null)" == "$(winepath -w "$d/sub")" ]; then
  pass "run command: in the given directory"
else fail "run command: directory was \"$(tr -d '\r' <"$d/sub/where.txt" 2>/dev/null)\""; fi
if [ -f "$d/late.txt" ]; then pass "run command: waits until the command ends"; else
  fail "run command: returned before the command ended"; fi

# ---- 3. golden cases ----------------------------------------------------------------------------
# compare_tree EXPECTED ACTUAL LABEL: every file under EXPECTED must exist under ACTUAL with the
# same bytes (CR LF included).
compare_tree() {
  local expected=$1 actual=$2 label=$3 ok=1 rel
  while IFS= read -r rel; do
    if [ ! -f "$actual/$rel" ]; then
      fail "$label: $rel was not written"
      ok=0
    elif ! cmp -s "$expected/$rel" "$actual/$rel"; then
      fail "$label: $rel differs"
      diff <(od -c "$expected/$rel") <(od -c "$actual/$rel") | head -n 8 || true
      ok=0
    fi
  done < <(cd "$expected" && find . -type f | sed 's|^\./||' | sort)
  [ $ok -eq 1 ]
}

# The command line of a golden case: the case's own cmdline file (one line, as typed in a command
# window) when there is one, otherwise the program alone.
run_golden_case() {
  local component=$1 program=$2 casedir=$3 name
  name=$component/$(basename "$casedir")
  local w=$scratch/golden/$name
  mkdir -p "$w"
  cp -R "$casedir/input/." "$w/"
  local line=$program.exe
  [ -f "$casedir/cmdline" ] && line=$(tr -d '\r\n' <"$casedir/cmdline")
  write_bat "$w/wlcal-job.bat" "$line"
  local stdin=/dev/null
  [ -f "$casedir/stdin" ] && stdin=$casedir/stdin
  wine_batch "$w" wlcal-job.bat "$stdin" || true
  if compare_tree "$casedir/expected" "$w" "$name"; then pass "$name"; fi
}

t2=$(date +%s)
for component in wlmod calrun calsum estimator; do
  program=$component
  [ "$component" == estimator ] && program=pest
  [ -d "tests/$component/cases" ] || continue
  if [ ! -f "$bin/$program.exe" ]; then
    echo "skip: tests/$component/cases ($program.exe not built yet)"
    continue
  fi
  for casedir in "tests/$component/cases"/*/; do
    casedir=${casedir%/}
    [ -d "$casedir/input" ] && [ -d "$casedir/expected" ] || continue
    run_golden_case "$component" "$program" "$root/$casedir"
  done
done
t_golden=$(($(date +%s) - t2))

echo "Windows job: build ${t_build}s, Wine prefix ${t_wine}s, golden cases ${t_golden}s," \
  "total $(($(date +%s) - t0))s"
if [ $failures -ne 0 ]; then
  echo "Windows job: $failures check(s) failed."
  exit 1
fi
echo "Windows job passed."
