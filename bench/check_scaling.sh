#!/usr/bin/env bash
# trace check and recording against their yardsticks, whole processes, in
# one run: for each shape (the example flowsheet replicated, as ratio.sh
# makes it)
#
# - recording: `dump DB.prz --sim-version 10.2` against the replay dump of
#   the trace it recorded;
# - trace check of the trace with 1% of its call elements deleted (every
#   100th) against the dump of that same trace, and its cost per element.
#
# The four are run in turn N times (paired) and the medians printed, with
# the median of the per-pair ratios and the peak resident size of the
# check. Traces and databases are kept in TRACES (default: a temporary
# folder removed at the end), so runs of two builds (QX_BIN=DIR) can use the
# very same files.
#
# usage: bench/check_scaling.sh [--traces DIR] [--pairs N] [SHAPE...]
#   SHAPE: example-1e5 example-1e6 example-5e6 (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${QX_BIN:-build/bin}/qxsimread
[ -x "$tool" ] || { echo "build first: ./test.sh or cmake --build build" >&2; exit 1; }

traces="" pairs=3 shapes=()
while [ $# -gt 0 ]; do
  case "$1" in
    --traces) traces=$2; shift 2 ;;
    --pairs) pairs=$2; shift 2 ;;
    *) shapes+=("$1"); shift ;;
  esac
done
[ ${#shapes[@]} -gt 0 ] || shapes=(example-1e5 example-1e6 example-5e6)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$traces" ]; then traces=$work/traces; fi
mkdir -p "$traces"
export TEMP="$work/temp"
mkdir -p "$TEMP"

copies() {
  case "$1" in
    example-1e5) echo 6 ;;
    example-1e6) echo 57 ;;
    example-5e6) echo 285 ;;
    *) echo "unknown shape $1" >&2; exit 2 ;;
  esac
}

# The database, its trace and the trace with 1% of its calls deleted.
prepare() {
  local prz="$traces/$1.prz" xml="$traces/$1.xml" cut="$traces/$1-cut.xml"
  [ -s "$prz" ] || python3 bench/replicate_example.py "$(copies "$1")" "$prz"
  if [ ! -s "$xml" ]; then
    rm -f "$TEMP/sim-qx.log"
    "$tool" dump "$prz" --sim-version 10.2 --quiet -o /dev/null
    "$tool" trace extract "$TEMP/sim-qx.log" -o "$xml"
  fi
  [ -s "$cut" ] || awk '/^<(Database|Object) /{ if (++n % 100 == 50) next } { print }' "$xml" >"$cut"
}

# Seconds and peak KiB of one command, the log removed before it.
timed() {
  rm -f "$TEMP/sim-qx.log"
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-12s %9s %8s %8s %7s %8s %8s %7s %9s %8s\n' shape elements record replay ratio dump check ratio check_us check_MB
for s in "${shapes[@]}"; do
  prepare "$s"
  prz="$traces/$s.prz" xml="$traces/$s.xml" cut="$traces/$s-cut.xml"
  elements=$(grep -c '^<\(Database\|Object\) ' "$cut")
  : >"$work/rows"
  for _ in $(seq "$pairs"); do
    read -r record _ < <(timed "$tool" dump "$prz" --sim-version 10.2 --quiet -o /dev/null)
    read -r replay _ < <(timed "$tool" dump "$xml" --quiet -o /dev/null)
    read -r dump _ < <(timed "$tool" dump "$cut" --quiet -o /dev/null)
    read -r check peak < <(timed "$tool" trace check "$cut")
    echo "$record $replay $dump $check $peak" >>"$work/rows"
  done
  col() { awk -v c="$1" '{ print $c }' "$work/rows" | median; }
  rr=$(awk '{ print $1 / $2 }' "$work/rows" | median)
  cr=$(awk '{ print $4 / $3 }' "$work/rows" | median)
  check=$(col 4)
  printf '%-12s %9s %8s %8s %7.2f %8s %8s %7.2f %9.2f %8.0f\n' "$s" "$elements" "$(col 1)" "$(col 2)" "$rr" \
    "$(col 3)" "$check" "$cr" "$(awk -v t="$check" -v n="$elements" 'BEGIN { print t * 1e6 / n }')" \
    "$(awk -v k="$(col 5)" 'BEGIN { print k / 1024 }')"
done
