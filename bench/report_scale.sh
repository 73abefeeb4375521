#!/usr/bin/env bash
# Scale of `qxsimread report`: pages of growing flowsheets (copies of the
# example's run: 27 streams, 17 blocks and 3 heat curves a copy), their size,
# the time to write them, and the time headless Chromium takes to open each
# from disk and run its script (best of three, less an empty page's time).
# The page must grow linearly and a 1,000-stream page open in under 5 s.
#
# usage: bench/report_scale.sh [COPIES...]   (default: 9 18 37, i.e. 243, 486, 999 streams)
#        DIAGRAM=1 bench/report_scale.sh      also lays the flowsheet out with Graphviz
set -euo pipefail
cd "$(dirname "$0")/.."
gen=build/bin/bench_report_page
[ -x "$gen" ] || { echo "build first: ./test.sh or ./run.sh" >&2; exit 1; }
command -v chromium >/dev/null || { echo "chromium is not on PATH (apt-get install chromium)" >&2; exit 1; }
copies=("$@")
[ ${#copies[@]} -gt 0 ] || copies=(9 18 37)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TEMP="$work/temp"
mkdir -p "$TEMP"
sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)

now() { date +%s.%N; }
# Best of three wall times of one headless load of the URL, in seconds.
open_time() {
  local best="" s e d
  for i in 1 2 3; do
    s=$(now)
    chromium --headless --disable-gpu --no-first-run --disable-background-networking \
      --disable-component-update --disable-sync "${sandbox[@]}" --user-data-dir="$work/profile$i" \
      --dump-dom "$1" >"$work/dom.html" 2>/dev/null
    e=$(now)
    d=$(awk -v a="$s" -v b="$e" 'BEGIN{printf "%.3f", b-a}')
    if [ -z "$best" ] || awk -v x="$d" -v y="$best" 'BEGIN{exit !(x<y)}'; then best=$d; fi
  done
  echo "$best"
}

echo '<!DOCTYPE html><title>empty</title>' >"$work/empty.html"
base=$(open_time "file://$work/empty.html")
printf 'empty page opens in %s s (subtracted below)\n' "$base"
printf '%-8s %-7s %-10s %-10s %-9s %-9s %-9s\n' streams blocks page_MB KB/stream render_ms dot_ms open_s
for n in "${copies[@]}"; do
  read -r streams blocks bytes render dot < <("$gen" "$n" "$work/run$n.html" ${DIAGRAM:+--diagram})
  t=$(open_time "file://$work/run$n.html")
  grep -q 'data-script="ready"' "$work/dom.html" || echo "warning: the page's script did not run" >&2
  awk -v s="$streams" -v b="$blocks" -v by="$bytes" -v r="$render" -v d="$dot" -v t="$t" -v z="$base" \
    'BEGIN{printf "%-8d %-7d %-10.2f %-10.1f %-9.0f %-9.0f %-9.3f\n", s, b, by/1048576, by/1024/s, r, d, t-z}'
done
