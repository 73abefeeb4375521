#!/usr/bin/env bash
# Set up and build as run.sh does, then run every test. Prints a summary; the
# whole output goes to build/test.log. When tests fail, the output of each
# failing test is printed too, and the exit status is ctest's.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
log=build/test.log
status=0
(cd build && ctest --output-on-failure --parallel "${QXSIM_JOBS:-$(nproc 2>/dev/null || echo 2)}" \
   --timeout 600) >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  # Each failing test's line and the output ctest kept for it, up to the next test.
  awk '/^ +Start [0-9]+:/ { next }
       /^ *[0-9]+\/[0-9]+ Test +#/ { show = /\*\*\*|Failed|Not Run|Timeout/ }
       /^The following tests FAILED:/ { show = 1 }
       /% tests passed/ { show = 0 }
       show' "$log"
fi
summary=$(grep -E '% tests passed|^Total Test time' "$log" | tr '\n' ';' | sed 's/;$//; s/;/; /')
echo "tests: ${summary:-ctest printed no summary (exit status $status)}; full output in $log"
exit "$status"
