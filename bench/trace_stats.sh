#!/usr/bin/env bash
# `trace stats` of a large generated log against parsing the same file into
# a pugixml DOM (what loading it for replay costs): wall time and peak
# resident memory of each, from /usr/bin/time -v, best of three paired rounds, at two
# sizes. The summary's memory must stay flat while the DOM's grows with the
# file. The logs are written to a private folder and removed afterwards.
#
# usage: bench/trace_stats.sh [SIZE_MB...]   (default: 256 1024)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/bin/qxsimread make=build/bin/bench_make_trace_log dom=build/bin/bench_dom_parse
for b in "$tool" "$make" "$dom"; do
  [ -x "$b" ] || { echo "build first: cmake --build build (missing $b)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(256 1024)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run: "seconds kilobytes" from /usr/bin/time -v.
timed() {
  /usr/bin/time -v -o "$work/time" "$@" > /dev/null
  awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); t=0; for(i=1;i<=n;i++) t=t*60+p[i]; s=t}
              /Maximum resident set size/ {k=$2} END {print s, k}' "$work/time"
}
# The smaller of two "seconds kilobytes" pairs by time.
best() { if [ -z "$1" ] || awk -v x="$3" -v y="$1" 'BEGIN{exit !(x<y)}'; then echo "$3 $4"; else echo "$1 $2"; fi; }

printf '%-8s %-10s %-10s %-12s %-12s %-12s %-12s\n' size_MB elements lines stats_s stats_MB dom_s dom_MB
for mb in "${sizes[@]}"; do
  log="$work/run$mb.log"
  elements=$("$make" "$mb" "$log" | awk '{print $3}')
  lines=$(wc -l < "$log")
  # Paired rounds, so a busy machine slows both sides alike; best of three.
  ss="" sk="" ds="" dk=""
  for _ in 1 2 3; do
    read -r s k < <(timed "$tool" trace stats "$log")
    read -r ss sk < <(best "$ss" "$sk" "$s" "$k")
    read -r s k < <(timed "$dom" "$log")
    read -r ds dk < <(best "$ds" "$dk" "$s" "$k")
  done
  printf '%-8s %-10s %-10s %-12s %-12s %-12s %-12s\n' "$mb" "$elements" "$lines" "$ss" \
    "$(awk -v k="$sk" 'BEGIN{printf "%.1f", k/1024}')" "$ds" "$(awk -v k="$dk" 'BEGIN{printf "%.1f", k/1024}')"
  rm -f "$log"
done
