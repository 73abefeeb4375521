#!/usr/bin/env bash
# Set-up of the Windows cross-builds, 64-bit (build-win64) and 32-bit
# (build-win32): installs the MinGW-w64 compilers (posix thread model, for
# std::thread and std::mutex) and Wine when missing (as root), builds pugixml
# and GoogleTest with each compiler into build-win<bits>/deps, places the
# header-only libraries there, and creates one Wine prefix per target in
# build-win<bits>/wine. Each step says how long it took; a step whose result is
# there already is skipped. The whole output goes to build-win64/setup.log.
#
# Then, for one target:
#   cmake -S . -B build-win64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-x86_64.cmake -DQXSIM_BUILD_BENCH=OFF
#   cmake --build build-win64
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mkdir -p build-win64
log=$root/build-win64/setup.log
: > "$log"
jobs=${QXSIM_JOBS:-$(nproc 2>/dev/null || echo 2)}
. "$root/scripts/lib.sh"

# step NAME COMMAND...: runs COMMAND with its output in the log, then says how
# long it took; on failure, shows the end of the log.
step() { timed_step windows-setup "$log" 30 "$@"; }
skipped() { echo "windows-setup: $1: skipped ($2)" >&2; }

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# --- Debian packages ---------------------------------------------------------
# wine64-tools (widl) joins this list when the component gains a type library.
packages=(cmake ninja-build dpkg-dev libgtest-dev libgmock-dev nlohmann-json3-dev libcli11-dev
          g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386)
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done

have_deb_src() {
  grep -Eqs '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources
}
# The source entries of the Debian registry the machine already uses: each
# binary stanza (or line) of it, with deb-src for deb.
deb_src_stanzas() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /URIs:[^\n]*debian/ && /Types:[^\n]*deb/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
  done
}
deb_src_lines() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb\([[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?[^[:space:]]*debian\)/deb-src\1/p' "$f"
  done
}

src_dir=$root/build-win-src
have_pugixml_source() { compgen -G "$src_dir/pugixml-*/CMakeLists.txt" >/dev/null; }

need_update=0
add_i386=0
add_src=0
[ ${#missing[@]} -gt 0 ] && need_update=1
if ! dpkg --print-foreign-architectures | grep -qx i386; then add_i386=1; need_update=1; fi
if ! have_pugixml_source && ! have_deb_src; then add_src=1; need_update=1; fi
if [ "$need_update" = 1 ] && [ "$(id -u)" != 0 ]; then
  echo "windows-setup: run as root to install: ${missing[*]:-}" \
       "$([ $add_i386 = 1 ] && echo '(and the i386 architecture)')" \
       "$([ $add_src = 1 ] && echo '(and a deb-src entry)')" >&2
  exit 1
fi
[ "$add_i386" = 1 ] && step "add the i386 architecture" dpkg --add-architecture i386
if [ "$add_src" = 1 ]; then
  stanzas=$(deb_src_stanzas)
  lines=$(deb_src_lines)
  if [ -z "$stanzas$lines" ]; then
    echo "windows-setup: no Debian entry in /etc/apt/sources.list*: cannot add its source entry" >&2
    exit 1
  fi
  [ -z "$stanzas" ] || printf '%s\n' "$stanzas" > /etc/apt/sources.list.d/qxsim-deb-src.sources
  [ -z "$lines" ] || printf '%s\n' "$lines" > /etc/apt/sources.list.d/qxsim-deb-src.list
  echo "windows-setup: added the source entry /etc/apt/sources.list.d/qxsim-deb-src.*" >&2
fi
if [ "$need_update" = 1 ]; then
  step "apt-get update" apt-get update -qq
else
  skipped "apt-get update" "nothing to install"
fi
if [ ${#missing[@]} -gt 0 ]; then
  step "install ${missing[*]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  skipped "install packages" "all installed"
fi

# --- Libraries, one prefix per target ----------------------------------------
if have_pugixml_source; then
  skipped "pugixml source" "in build-win-src"
else
  mkdir -p "$src_dir"
  step "apt-get source pugixml" bash -c "cd '$src_dir' && apt-get source -qq pugixml"
fi
pugixml_src=$(dirname "$(compgen -G "$src_dir/pugixml-*/CMakeLists.txt" | head -n 1)")
pugixml_version=${pugixml_src##*/pugixml-}
gtest_version=$(dpkg-query -W -f='${Version}' libgtest-dev)

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
# cross_build NAME SOURCE PREFIX TOOLCHAIN CMAKE-OPTION...: a static Release
# build of SOURCE installed into PREFIX.
cross_build() {
  local name=$1 source=$2 prefix=$3 toolchain=$4
  shift 4
  local build=$prefix/build/$name
  rm -rf "$build"
  cmake -S "$source" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_SHARED_LIBS=OFF "$@" &&
    cmake --build "$build" --parallel "$jobs" &&
    cmake --install "$build"
}

# probe PREFIX TOOLCHAIN: the whole chain at work. A GoogleTest program that
# parses XML with pugixml on a std::thread is built with the toolchain and run
# by ctest through the toolchain's Wine: its tests pass, and a failing test
# reaches ctest as a failure.
probe() {
  local source=$1/probe build=$1/build/probe
  mkdir -p "$source"
  cat > "$source/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(qxsim_wine_probe CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(pugixml REQUIRED)
find_package(GTest REQUIRED)
add_executable(probe Probe.cpp)
target_link_libraries(probe PRIVATE pugixml::pugixml GTest::gtest_main)
enable_testing()
add_test(NAME probe COMMAND probe)
CMAKE
  cat > "$source/Probe.cpp" <<'CPP'
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <cstdlib>
#include <thread>

TEST(WineProbe, ParsesXmlOnAThread) {
  int calls = 0;
  std::thread worker([&calls] {
    pugi::xml_document doc;
    if (doc.load_string("<trace><call name='Open'/><call name='Close'/></trace>"))
      for (pugi::xml_node call : doc.child("trace").children("call"))
        calls += call.attribute("name").empty() ? 0 : 1;
  });
  worker.join();
  EXPECT_EQ(calls, 2);
}

TEST(WineProbe, FailsWhenAsked) { EXPECT_EQ(std::getenv("QXSIM_PROBE_FAIL"), nullptr); }
CPP
  cmake -S "$source" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$2" &&
    cmake --build "$build" &&
    wine_up "$3" "$4" &&
    (cd "$build" && ctest --output-on-failure) &&
    if (cd "$build" && QXSIM_PROBE_FAIL=1 ctest); then
      echo "a failing test passed under Wine"
      return 1
    fi
}

# wine_up PREFIX WINE: starts the prefix's server and its system processes
# (services.exe, winedevice.exe) before ctest does. Started by the first test
# instead, they would inherit ctest's output pipe and hold it open, so every
# test program would take some 2.7 s rather than 0.05 s. The server ends by
# itself 30 s after the last program.
wine_up() {
  # A server already running (of an earlier step) answers with an error: fine.
  { WINEPREFIX=$1 wineserver -p30 </dev/null >/dev/null 2>&1 || true; } &&
    WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "$2" cmd /c exit \
      </dev/null >/dev/null 2>&1
}

for target in x86_64:64:win64 i686:32:win32; do
  IFS=: read -r cpu bits winearch <<<"$target"
  toolchain=$root/cmake/toolchains/mingw-$cpu.cmake
  deps=$root/build-win$bits/deps
  mkdir -p "$deps/include" "$deps/share/cmake"
  stamp=$deps/.pugixml-$pugixml_version
  if [ -f "$stamp" ]; then
    skipped "pugixml $pugixml_version for $cpu" "built"
  else
    step "pugixml $pugixml_version for $cpu" cross_build pugixml "$pugixml_src" "$deps" "$toolchain" \
      -DPUGIXML_BUILD_TESTS=OFF
    touch "$stamp"
  fi
  stamp=$deps/.googletest-$gtest_version
  if [ -f "$stamp" ]; then
    skipped "GoogleTest $gtest_version for $cpu" "built"
  else
    step "GoogleTest $gtest_version for $cpu" cross_build googletest /usr/src/googletest "$deps" \
      "$toolchain" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
    touch "$stamp"
  fi
  # Header-only: the system's headers, with package files that find them
  # inside the prefix rather than in /usr/include, whose C headers are Linux's.
  ln -sfn /usr/include/nlohmann "$deps/include/nlohmann"
  ln -sfn /usr/include/CLI "$deps/include/CLI"
  cp -r /usr/share/cmake/nlohmann_json /usr/share/cmake/CLI11 "$deps/share/cmake/"

  # A prefix of the target's own, so that tests never touch the user's ~/.wine;
  # Mono and Gecko are not installed (nothing here needs them, and their
  # installer would ask for the network).
  prefix=$root/build-win$bits/wine
  if [ -f "$prefix/system.reg" ]; then
    skipped "Wine prefix $winearch" "exists"
  else
    step "Wine prefix $winearch" env WINEPREFIX="$prefix" WINEARCH="$winearch" WINEDEBUG=-all \
      WINEDLLOVERRIDES="mscoree,mshtml=" bash -c 'wineboot --init && wineserver --wait'
  fi
  wine=/usr/lib/wine/wine
  [ "$bits" = 64 ] && wine=/usr/lib/wine/wine64
  step "Wine runs a test program for $cpu" probe "$deps" "$toolchain" "$prefix" "$wine"
done
echo "windows-setup: done; full output in $log" >&2
