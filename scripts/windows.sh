#!/usr/bin/env bash
# The Windows builds, 64-bit (build-win64) and 32-bit (build-win32): sets up
# what is missing (scripts/windows-setup.sh), cross-builds both, runs each
# suite under Wine, then checks the Windows tool against the Linux one in
# build/ (which ./test.sh builds):
# - it replays examples/sample.xml and the Windows-1252 log of the tests to
#   the JSON the Linux tool writes, and records examples/sample.prz to it,
#   byte for byte once line ends are set aside;
# - the log it writes is %TEMP%\sim-qx.log, with CR LF line ends, and the
#   Linux tool replays that log to the same JSON.
# Each stage says how long it took; the output of each goes to
# build-win<bits>/windows.log. QXSIM_WIN_TARGETS (default "64 32") chooses
# the targets, QXSIM_JOBS the parallel jobs; QXSIM_WIN_TESTS=0 leaves the
# suites out (the tool's checks alone).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${QXSIM_JOBS:-$(nproc 2>/dev/null || echo 2)}
. "$root/scripts/lib.sh"
linux_tool=$root/build/bin/qxsimread
if [ ! -x "$linux_tool" ]; then
  echo "windows: $linux_tool is missing: run ./test.sh first (the Windows tool is checked against it)" >&2
  exit 1
fi

scripts/windows-setup.sh

# stage LOG NAME COMMAND...: COMMAND with its output in LOG, then how long it
# took; on failure the end of the log.
stage() { local log=$1; shift; timed_step windows "$log" 60 "$@"; }

# The Wine server and Wine's own processes, started before ctest with no
# inherited output: started by the first test instead, they would hold
# ctest's output pipe open (some 2.7 s more per test program).
wine_up() {
  WINEPREFIX=$prefix wineserver -p30 </dev/null >/dev/null 2>&1 || true  # already running: fine
  run_wine cmd /c exit </dev/null >/dev/null 2>&1
}
run_wine() { WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" "$@"; }

# Wine gives a program the prefix's TEMP whatever the environment says: the
# prefix's user environment takes it from QXSIM_WINE_TEMP, which each test
# (and the checks below) sets to a folder of its own.
temp_from_environment() {
  local value
  for value in TEMP TMP; do
    run_wine reg add 'HKCU\Environment' /v "$value" /t REG_EXPAND_SZ /d '%QXSIM_WINE_TEMP%' /f
  done
  touch "$prefix/.qxsim-temp"
}

# Line ends set aside.
same_after_line_ends() { cmp -s <(tr -d '\r' <"$1") <(tr -d '\r' <"$2"); }

# check_tool: the Windows tool against the Linux one.
check_tool() {
  local work=$build/tool-check
  rm -rf "$work"
  mkdir -p "$work/temp" "$work/linux-temp"
  local exe=$build/bin/qxsimread.exe
  export QXSIM_WINE_TEMP="Z:${work//\//\\}\\temp"
  local name input
  for input in examples/sample.xml tests/data/legacy-cp1252.log examples/sample.prz; do
    name=${input##*/}
    # The same exit status too (3 for the log, which lost calls when it was written).
    local linux_status=0 windows_status=0
    TEMP=$work/linux-temp "$linux_tool" dump "$input" --quiet -o "$work/$name.linux.json" \
      2>"$work/$name.linux.err" || linux_status=$?
    rm -f "$work/temp/sim-qx.log"
    run_wine "$exe" dump "$input" --quiet -o "$work/$name.windows.json" 2>"$work/$name.windows.err" ||
      windows_status=$?
    if [ "$linux_status" != "$windows_status" ]; then
      echo "$input: exit status $windows_status under Wine, $linux_status on Linux:"
      cat "$work/$name.windows.err"
      return 1
    fi
    if ! same_after_line_ends "$work/$name.linux.json" "$work/$name.windows.json"; then
      echo "$input: the Windows tool wrote another JSON than the Linux one:"
      diff <(tr -d '\r' <"$work/$name.linux.json") <(tr -d '\r' <"$work/$name.windows.json") | head -20
      return 1
    fi
    echo "$input: the same JSON"
  done
  # The recording of sample.prz went to %TEMP%\sim-qx.log.
  local log=$work/temp/sim-qx.log
  [ -s "$log" ] || { echo "no log at %TEMP%\\sim-qx.log ($log)"; return 1; }
  if [ "$(tr -d '\r' <"$log" | wc -l)" != "$(grep -c $'\r$' "$log")" ]; then
    echo "$log: a line without CR LF"
    return 1
  fi
  TEMP=$work/linux-temp "$linux_tool" dump "$log" --quiet -o "$work/log.linux.json"
  same_after_line_ends "$work/sample.prz.linux.json" "$work/log.linux.json" ||
    { echo "the Linux tool replays the Windows log to another JSON"; return 1; }
  echo "$log: CR LF, and the Linux tool replays it to the same JSON"
}

for bits in ${QXSIM_WIN_TARGETS:-64 32}; do
  case $bits in
    64) cpu=x86_64 wine=/usr/lib/wine/wine64 ;;
    32) cpu=i686 wine=/usr/lib/wine/wine ;;
    *) echo "windows: no target $bits (64 or 32)" >&2; exit 2 ;;
  esac
  build=$root/build-win$bits
  prefix=$build/wine
  log=$build/windows.log
  : >"$log"
  # -O1: the suite runs as fast under Wine, and the build is what takes
  # CI's time (a Windows program is never measured here: the benchmarks
  # stay on Linux).
  stage "$log" "configure $cpu" cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-$cpu.cmake" -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" -DQXSIM_BUILD_BENCH=OFF
  [ -f "$prefix/.qxsim-temp" ] || stage "$log" "TEMP of the $cpu prefix from QXSIM_WINE_TEMP" temp_from_environment
  # The build records the example with the tool: Wine is up first.
  wine_up
  stage "$log" "build $cpu" cmake --build "$build" --parallel "$jobs"
  wine_up
  if [ "${QXSIM_WIN_TESTS:-1}" = 1 ]; then
    stage "$log" "tests of $cpu under Wine" ctest --test-dir "$build" --output-on-failure --parallel "$jobs" \
      --timeout 600
  fi
  stage "$log" "the $cpu tool against the Linux one" check_tool
done
