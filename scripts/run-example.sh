#!/usr/bin/env bash
# The main job's own part (run.sh runs it after the build): replays the
# bundled example trace through the reader as a host would, keeps the whole
# dump in a file and prints a short summary of it instead of the dump.
# Usage: scripts/run-example.sh [BINARY [FOLDER [TRACE]]]
#        (default build/bin/qxsimread, build, examples/sample.xml)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/bin/qxsimread}
folder=${2:-build}
trace=${3:-examples/sample.xml}
dump="$folder/example-dump.txt"
messages="$folder/example-dump.messages"
mkdir -p "$folder"
status=0
"$bin" dump "$trace" --format table --quiet -o "$dump" 2>"$messages" || status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
  echo "example: dump of $trace FAILED (exit status $status):" >&2
  cat "$messages" >&2
  exit "$status"
fi
# The table's rows are "KIND ID NAME …"; an object without entries shows "(no results)".
awk -v trace="$trace" -v status="$status" '
  function grouped(n,   s, out) {
    s = sprintf("%d", n); out = ""
    while (length(s) > 3) { out = "," substr(s, length(s) - 2) out; s = substr(s, 1, length(s) - 3) }
    return s out
  }
  $1 == "File" && !file { file = $2 }
  $1 == "component" || $1 == "stream" || $1 == "block" {
    if (!(($1, $2) in seen)) { seen[$1, $2] = 1; objects[$1]++ }
    if ($3 != "(no") entries++
  }
  END {
    printf "example: replayed %s (recorded from %s): %s components, %s streams, %s blocks, %s entries%s\n",
      trace, file, grouped(objects["component"]), grouped(objects["stream"]), grouped(objects["block"]),
      grouped(entries), status == 3 ? " (exit status 3: the results may be incomplete)" : ""
  }' "$dump"
echo "example: the whole dump is $dump"
if [ -s "$messages" ]; then
  echo "example: the tool's messages are in $messages:"
  head -n 5 "$messages"
fi
exit "$status"
