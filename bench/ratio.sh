#!/usr/bin/env bash
# The replay targets on every shape of run: whole dump ÷ parse-only of the
# same trace (paired runs, each measurement in a fresh child process,
# medians) and the dump's peak memory per trace element.
#
# Shapes: component-heavy (make_flowsheet.py), the example flowsheet
# replicated (replicate_example.py) to about 10^5, 10^6 and 5·10^6 elements,
# and a curve-heavy run (the example replicated with its heat curves).
# Each trace is recorded once through the stand-in server and kept in
# TRACES (default: a temporary folder removed at the end), so runs before and
# after a change can use the very same traces.
#
# QX_BIN names another folder of built programs (to compare two builds on
# the same traces).
#
# --process: the whole `qxsimread dump` process against the whole
# bench_dom_parse process instead (bench_process_ratio), each shape's line
# followed by what each piece of the dump's work costs on its own.
#
# usage: bench/ratio.sh [--traces DIR] [--pairs N] [--small] [--process] [SHAPE...]
#   SHAPE: components-1e5 components-1e6 example-1e5 example-1e6 example-5e6
#          curves-20 (default: all). --small: only the 10^5 shapes.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${QX_BIN:-build/bin}
tool=$bin/qxsimread
ratio=$bin/bench_ratio
traces="" pairs=5 shapes=() process=
while [ $# -gt 0 ]; do
  case "$1" in
    --traces) traces=$2; shift 2 ;;
    --pairs) pairs=$2; shift 2 ;;
    --small) shapes+=(components-1e5 example-1e5 curves-20); shift ;;
    --process) process=1; ratio=$bin/bench_process_ratio; shift ;;
    *) shapes+=("$1"); shift ;;
  esac
done
[ -x "$tool" ] && [ -x "$ratio" ] || { echo "build first: ./test.sh or cmake --build build" >&2; exit 1; }
[ ${#shapes[@]} -gt 0 ] || shapes=(components-1e5 components-1e6 example-1e5 example-1e6 example-5e6 curves-20)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$traces" ]; then traces=$work/traces; fi
mkdir -p "$traces"
export TEMP="$work/temp"
mkdir -p "$TEMP"

# The database of a shape, written to $2.
database() {
  case "$1" in
    components-1e5) python3 bench/make_flowsheet.py 500 "$2" ;;
    components-1e6) python3 bench/make_flowsheet.py 5000 "$2" ;;
    example-1e5) python3 bench/replicate_example.py 6 "$2" ;;
    example-1e6) python3 bench/replicate_example.py 57 "$2" ;;
    example-5e6) python3 bench/replicate_example.py 285 "$2" ;;
    curves-20) python3 bench/replicate_example.py 20 "$2" --curves ;;
    *) echo "unknown shape $1" >&2; exit 2 ;;
  esac
}

# Records the trace of a shape once.
trace_of() {
  local xml="$traces/$1.xml"
  if [ ! -s "$xml" ]; then
    database "$1" "$work/$1.prz"
    rm -f "$TEMP/sim-qx.log"
    "$tool" dump "$work/$1.prz" --sim-version 10.2 --quiet -o /dev/null
    "$tool" trace extract "$TEMP/sim-qx.log" -o "$xml"
    rm -f "$TEMP/sim-qx.log" "$work/$1.prz"
  fi
  echo "$xml"
}

printf '%-16s %10s %8s %10s %10s %7s %13s %8s %12s\n' shape elements MB parse_ms dump_ms ratio "(min-max)" B/elem parse_B/elem
for s in "${shapes[@]}"; do
  xml=$(trace_of "$s")
  mb=$(awk -v b="$(stat -c %s "$xml")" 'BEGIN{printf "%.0f", b/1e6}')
  figures=$("$ratio" "$xml" --pairs "$pairs")
  read -r _ elements _ parse _ dump _ r _ mn _ mx _ per _ pper < <(head -1 <<<"$figures" | tr -d '()')
  printf '%-16s %10s %8s %10s %10s %7s %13s %8s %12s\n' "$s" "$elements" "$mb" "$parse" "$dump" "$r" "$mn-$mx" "$per" "$pper"
  [ -z "$process" ] || sed -n '2,$s/^/    /p' <<<"$figures"
done
