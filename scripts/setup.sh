#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: install missing Debian packages (when
# root), then configure and build a Release build in build/. Prints a short
# summary on standard error; the whole output of the configure and the build
# goes to build/build.log, whose last lines are shown when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ libpugixml-dev libcli11-dev nlohmann-json3-dev
          libgtest-dev libgmock-dev libbenchmark-dev chromium help2man)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
mkdir -p build
log=build/build.log
: > "$log"
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "setup: installing ${missing[*]} (output in $log)" >&2
    if ! { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"; } >>"$log" 2>&1; then
      echo "setup: installing the packages failed; the end of $log:" >&2
      tail -n 20 "$log" >&2
      exit 1
    fi
  else
    echo "setup: missing packages (run as root to install them): ${missing[*]}" >&2
  fi
fi

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
jobs=${QXSIM_JOBS:-$(nproc 2>/dev/null || echo 2)}
start=$SECONDS
if { [ -f build/CMakeCache.txt ] || cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=Release; } >>"$log" 2>&1 &&
   cmake --build build --parallel "$jobs" >>"$log" 2>&1; then
  warnings=$(grep -c 'warning:' "$log" || true)
  echo "build: done in $((SECONDS - start)) s, $warnings warnings; full output in $log" >&2
else
  status=$?
  echo "build: FAILED (exit status $status); the end of $log:" >&2
  tail -n 40 "$log" >&2
  exit "$status"
fi
