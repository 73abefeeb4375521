#!/usr/bin/env bash
# The main job on the bundled example: set up, build, then dump the example
# into build/example-dump.txt and print a summary of it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
if [ -f examples/sample.xml ]; then
  exec scripts/run-example.sh build/bin/qxsimread build
else
  exec build/bin/qxsimread --help
fi
