#!/usr/bin/env bash
# `trace stats` of a large generated log against `cat` of the same file (the
# floor of any pass over it) and against parsing it into a pugixml DOM (what
# loading it for replay costs): wall time and peak resident memory of each,
# from /usr/bin/time -v, best of three rounds that run each command once in
# turn, at two sizes. The summary's memory must stay flat while the DOM's
# grows with the file. The logs are written to a private folder and removed
# afterwards.
#
# usage: [QXSIM_BEFORE=other/qxsimread] [QXSIM_CPUS=LIST] [QXSIM_DOM=0] \
#          bench/trace_stats.sh [SIZE_MB...]   (default: 256 1024)
#   QXSIM_BEFORE  another build's tool, measured in the same rounds (a before and after)
#   QXSIM_CPUS    run every command pinned to these CPUs (taskset -c LIST)
#   QXSIM_DOM=0   leave the DOM parse out (it needs about 3× the log in memory)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/bin/qxsimread make=build/bin/bench_make_trace_log dom=build/bin/bench_dom_parse
before=${QXSIM_BEFORE:-}
for b in "$tool" "$make" "$dom" ${before:+"$before"}; do
  [ -x "$b" ] || { echo "build first: cmake --build build (missing $b)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }
pin=()
[ -z "${QXSIM_CPUS:-}" ] || pin=(taskset -c "$QXSIM_CPUS")
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(256 1024)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run: "seconds kilobytes" from /usr/bin/time -v.
timed() {
  /usr/bin/time -v -o "$work/time" "${pin[@]}" "$@" > /dev/null 2>&1 || true
  awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); t=0; for(i=1;i<=n;i++) t=t*60+p[i]; s=t}
              /Maximum resident set size/ {k=$2} END {print s, k}' "$work/time"
}
# The smaller of two "seconds kilobytes" pairs by time.
best() { if [ -z "$1" ] || awk -v x="$3" -v y="$1" 'BEGIN{exit !(x<y)}'; then echo "$3 $4"; else echo "$1 $2"; fi; }
mib() { awk -v k="$1" 'BEGIN{printf "%.1f", k/1024}'; }
times() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.1f", a/b}'; }

echo "${QXSIM_CPUS:+pinned to CPUs $QXSIM_CPUS; }seconds, peak MB, and stats ÷ cat"
printf '%-8s %-10s %-10s %-8s %-16s %-6s' size_MB elements lines cat_s stats_s/MB ÷cat
[ -z "$before" ] || printf ' %-16s %-6s' before_s/MB ÷cat
[ "${QXSIM_DOM:-1}" = 0 ] || printf ' %-16s' dom_s/MB
echo
for mb in "${sizes[@]}"; do
  log="$work/run$mb.log"
  elements=$("$make" "$mb" "$log" | awk '{print $3}')
  lines=$(wc -l < "$log")
  cs="" ck="" ss="" sk="" bs="" bk="" ds="" dk=""
  for _ in 1 2 3; do
    read -r s k < <(timed cat "$log")
    read -r cs ck < <(best "$cs" "$ck" "$s" "$k")
    read -r s k < <(timed "$tool" trace stats "$log")
    read -r ss sk < <(best "$ss" "$sk" "$s" "$k")
    if [ -n "$before" ]; then
      read -r s k < <(timed "$before" trace stats "$log")
      read -r bs bk < <(best "$bs" "$bk" "$s" "$k")
    fi
    if [ "${QXSIM_DOM:-1}" != 0 ]; then
      read -r s k < <(timed "$dom" "$log")
      read -r ds dk < <(best "$ds" "$dk" "$s" "$k")
    fi
  done
  printf '%-8s %-10s %-10s %-8s %-16s %-6s' "$mb" "$elements" "$lines" "$cs" "$ss/$(mib "$sk")" "$(times "$ss" "$cs")"
  [ -z "$before" ] || printf ' %-16s %-6s' "$bs/$(mib "$bk")" "$(times "$bs" "$cs")"
  [ "${QXSIM_DOM:-1}" = 0 ] || printf ' %-16s' "$ds/$(mib "$dk")"
  echo
  rm -f "$log"
done
