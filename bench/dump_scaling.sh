#!/usr/bin/env bash
# Whole-run scaling of replay: records a dump of synthetic flowsheets of
# growing size through the stand-in server, cuts the trace out of the log,
# and times the replay dump of each trace (best of three). Replay must stay
# linear in the trace: four times the components, about four times the time.
#
# usage: bench/dump_scaling.sh [SIZES...]   (default: 1000 4000)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/bin/qxsimread
[ -x "$tool" ] || { echo "build first: ./test.sh or ./run.sh" >&2; exit 1; }
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 4000)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TEMP="$work/temp"
mkdir -p "$TEMP"

now() { date +%s.%N; }
printf '%-10s %-10s %-12s %-12s %-12s\n' components elements trace_MB record_s replay_s
for n in "${sizes[@]}"; do
  python3 bench/make_flowsheet.py "$n" "$work/run$n.prz"
  rm -f "$TEMP/sim-qx.log"
  t0=$(now)
  "$tool" dump "$work/run$n.prz" --sim-version 10.2 --quiet -o "$work/rec$n.json" || true
  t1=$(now)
  "$tool" trace extract "$TEMP/sim-qx.log" -o "$work/run$n.xml"
  elements=$(grep -c -E '^<(Database|Object) ' "$work/run$n.xml" || true)
  mb=$(awk -v b="$(stat -c %s "$work/run$n.xml")" 'BEGIN{printf "%.1f", b/1048576}')
  best=""
  for _ in 1 2 3; do
    rm -f "$TEMP/sim-qx.log"
    s=$(now)
    "$tool" dump "$work/run$n.xml" --quiet -o "$work/rep$n.json"
    e=$(now)
    d=$(awk -v a="$s" -v b="$e" 'BEGIN{printf "%.3f", b-a}')
    if [ -z "$best" ] || awk -v x="$d" -v y="$best" 'BEGIN{exit !(x<y)}'; then best=$d; fi
  done
  cmp -s "$work/rec$n.json" "$work/rep$n.json" || echo "warning: replay of $n differs from the recording" >&2
  rec=$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.3f", b-a}')
  printf '%-10s %-10s %-12s %-12s %-12s\n' "$n" "$elements" "$mb" "$rec" "$best"
done
