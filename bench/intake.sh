#!/usr/bin/env bash
# What users hold, read for the replay, each measured side by side with its
# yardstick in one run (best of three paired rounds; wall time and peak
# resident memory from /usr/bin/time -v):
#   - `trace list`, `trace extract` and `trace stats` of a log of SIZE_MB
#     (the example's opening replicated) against `cat` of it;
#   - the dump of a trace of the example's calls replicated to ~100 MB, of
#     the same trace in Windows-1252 (one byte), and of a log of 10 such
#     openings (`dump LOG` replays the last), against the plain trace's dump.
# Everything is written to a private folder under /tmp and removed afterwards.
#
# usage: [QXSIM_TOOL=path/to/qxsimread] bench/intake.sh [SIZE_MB]   (default: 1024)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=${QXSIM_TOOL:-$PWD/build/bin/qxsimread}  # another build's, for a before and after
[ -x "$tool" ] || { echo "build first: cmake --build build (missing $tool)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }
mb=${1:-1024}

work=$(mktemp -d /tmp/qxsim-intake-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/temp"
export TEMP="$work/temp"

python3 - "$work" "$mb" examples/sample.xml <<'PY'
import sys
work, mb, sample = sys.argv[1], int(sys.argv[2]), sys.argv[3]
lines = open(sample, 'rb').read().split(b'\n')
head = lines[1]                     # the opening line (after the declaration)
close = next(i for i in range(len(lines) - 1, 0, -1) if lines[i].startswith(b'</SimFile>'))
body = b'\n'.join(lines[2:close]) + b'\n'
opening = head + b'\n' + body + lines[close] + b'\n'
with open(work + '/big.log', 'wb') as f:
    n = 0
    while n < mb << 20:
        f.write(opening)
        n += len(opening)
big = head + b'\n' + body * 30 + lines[close] + b'\n'
declared = b'<?xml version="1.0" encoding="UTF-8"?>\r\n' + big
open(work + '/plain.xml', 'wb').write(declared)
at = declared.rfind(b'     Write')
open(work + '/cp1252.xml', 'wb').write(declared[:at] + b'     \xe4' + declared[at + 6:])
open(work + '/ten.log', 'wb').write(big * 10)
PY

timed() {
  /usr/bin/time -v -o "$work/time" "$@" > /dev/null 2>&1 || true
  awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); t=0; for(i=1;i<=n;i++) t=t*60+p[i]; s=t}
              /Maximum resident set size/ {k=$2} END {print s, k}' "$work/time"
}
best() { if [ -z "$1" ] || awk -v x="$3" -v y="$1" 'BEGIN{exit !(x<y)}'; then echo "$3 $4"; else echo "$1 $2"; fi; }
row() { printf '%-34s %8s s %8.1f MB %7.2fx\n' "$1" "$2" "$(awk -v k="$3" 'BEGIN{print k/1024}')" \
          "$(awk -v a="$2" -v b="$4" 'BEGIN{print a/b}')"; }

# Round by round, each command beside its yardstick.
measure() {  # yardstick-label yardstick-command -- label command ...
  local ylabel=$1; shift
  local -a ycmd=()
  while [ "$1" != "--" ]; do ycmd+=("$1"); shift; done
  shift
  local -a labels=() cmds=()
  while [ $# -gt 0 ]; do labels+=("$1"); cmds+=("$2"); shift 2; done
  local ys="" yk="" s k
  declare -A bs bk
  for _ in 1 2 3; do
    read -r s k < <(timed "${ycmd[@]}")
    read -r ys yk < <(best "$ys" "$yk" "$s" "$k")
    for i in "${!cmds[@]}"; do
      read -r s k < <(timed bash -c "${cmds[$i]}")
      read -r bs[$i] bk[$i] < <(best "${bs[$i]:-}" "${bk[$i]:-}" "$s" "$k")
    done
  done
  row "$ylabel" "$ys" "$yk" "$ys"
  for i in "${!cmds[@]}"; do row "${labels[$i]}" "${bs[$i]}" "${bk[$i]}" "$ys"; done
}

log=$work/big.log
echo "log of $(( $(stat -c %s "$log") >> 20 )) MB, $(grep -c '^<SimFile' "$log") openings"
measure "cat" cat "$log" -- \
  "trace list" "exec $tool trace list $log" \
  "trace extract (the last opening)" "exec $tool trace extract $log -o $work/cut.xml" \
  "trace stats" "exec $tool trace stats $log"
echo
echo "trace of $(( $(stat -c %s "$work/plain.xml") >> 20 )) MB; log of 10 such openings"
measure "dump of the plain trace" "$tool" dump "$work/plain.xml" -q -o "$work/plain.json" -- \
  "dump of it in Windows-1252" "exec $tool dump $work/cp1252.xml -q -o $work/cp.json" \
  "dump LOG (the last of 10)" "exec $tool dump $work/ten.log -q -o $work/ten.json"
cmp -s "$work/plain.json" "$work/cp.json" && cmp -s "$work/plain.json" "$work/ten.json" &&
  echo "the three dumps are byte for byte the same" || echo "THE DUMPS DIFFER"
