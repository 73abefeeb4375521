#!/usr/bin/env bash
# `trace stats` of a large generated log against parsing the same file into
# a pugixml DOM (what loading it for replay costs): wall time and peak
# resident memory of each, from /usr/bin/time -v, best of three, at two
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

# Best wall time and the peak RSS of that run: "seconds kilobytes".
measure() {
  local best="" rss=""
  for _ in 1 2 3; do
    /usr/bin/time -v -o "$work/time" "$@" > /dev/null
    local s k
    s=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); t=0; for(i=1;i<=n;i++) t=t*60+p[i]; print t}' "$work/time")
    k=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")
    if [ -z "$best" ] || awk -v x="$s" -v y="$best" 'BEGIN{exit !(x<y)}'; then best=$s; rss=$k; fi
  done
  echo "$best $rss"
}

printf '%-8s %-10s %-10s %-12s %-12s %-12s %-12s\n' size_MB elements lines stats_s stats_MB dom_s dom_MB
for mb in "${sizes[@]}"; do
  log="$work/run$mb.log"
  elements=$("$make" "$mb" "$log" | awk '{print $3}')
  lines=$(wc -l < "$log")
  read -r ss sk < <(measure "$tool" trace stats "$log")
  read -r ds dk < <(measure "$dom" "$log")
  printf '%-8s %-10s %-10s %-12s %-12s %-12s %-12s\n' "$mb" "$elements" "$lines" "$ss" \
    "$(awk -v k="$sk" 'BEGIN{printf "%.1f", k/1024}')" "$ds" "$(awk -v k="$dk" 'BEGIN{printf "%.1f", k/1024}')"
  rm -f "$log"
done
