#!/usr/bin/env bash
# Heat curves against the size of the flowsheet: records a dump of synthetic
# flowsheets with one input curve per stream and per block, and counts the
# elements the trace holds (all, and the input curves' member counts) and
# times the replay dump (best of three). Linear: twice the streams, about
# twice the elements and the time.
#
# usage: bench/curve_scaling.sh [STREAMS...]   (default: 250 500 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/bin/qxsimread
[ -x "$tool" ] || { echo "build first: ./test.sh or ./run.sh" >&2; exit 1; }
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(250 500 1000)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TEMP="$work/temp"
mkdir -p "$TEMP"

now() { date +%s.%N; }
printf '%-8s %-8s %-10s %-12s %-10s\n' streams curves elements member_scans replay_s
for n in "${sizes[@]}"; do
  python3 bench/make_flowsheet.py 3 "$work/flow$n.prz" --streams "$n" --blocks $((n / 2))
  python3 bench/add_heat_curves.py "$work/flow$n.prz" "$work/run$n.prz"
  curves=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["classes"]["HcurveIn"]))' "$work/run$n.prz")
  rm -f "$TEMP/sim-qx.log"
  "$tool" dump "$work/run$n.prz" --sim-version 10.2 --quiet -o "$work/rec$n.json" || true
  "$tool" trace extract "$TEMP/sim-qx.log" -o "$work/run$n.xml"
  elements=$(grep -c -E '^<(Database|Object) ' "$work/run$n.xml" || true)
  scans=$(grep -c 'Function="UnitCount" ClassName="HcurveIn"' "$work/run$n.xml" || true)
  best=""
  for _ in 1 2 3; do
    t0=$(now)
    "$tool" dump "$work/run$n.xml" --quiet -o "$work/rep$n.json" || true
    t1=$(now)
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.3f", b-a}')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN{exit !(t<b)}'; then best=$t; fi
  done
  cmp -s "$work/rec$n.json" "$work/rep$n.json" || echo "replay of $n differs from its recording" >&2
  printf '%-8s %-8s %-10s %-12s %-10s\n' "$n" "$curves" "$elements" "$scans" "$best"
done
