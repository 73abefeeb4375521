#!/usr/bin/env bash
# The main job on the bundled example: set up, build, then dump the example.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
if [ -f examples/sample.xml ]; then
  exec build/bin/qxsimread dump examples/sample.xml --format table
else
  exec build/bin/qxsimread --help
fi
