#!/usr/bin/env bash
# Records examples/sample.xml again from examples/sample.prz, with the tool
# of a build folder brought up to date first. Run it when the examples test
# says the committed trace is no longer what the example database records
# (a row added to a transfer, a changed database), then commit the trace.
# Usage: scripts/rerecord-example.sh [BUILD_FOLDER]  (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-build}
cmake --build "$folder" --target qxsimread
cmake -DBIN="$folder/bin/qxsimread" -DOUT=examples/sample.xml -P scripts/record-example.cmake
git diff --stat -- examples/sample.xml 2>/dev/null || true
