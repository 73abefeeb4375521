#!/usr/bin/env bash
# The reader as a host meets it, under Wine: registers QXSimRead.dll and the
# stand-ins (QXSimStandIns.dll: the host's utility library and the simulator's
# server, which are never installed anywhere else) in a fresh Wine prefix of
# its own, runs the host script in 64-bit and 32-bit cscript, and compares:
#   - the replay of examples/sample.xml gives the Linux dump's JSON, byte for byte,
#     twice over on one reader, and in two hosts at once;
#   - the recording of examples/sample.prz gives a log whose trace replays on
#     Linux to the Linux dump's JSON, and whose comment blocks are the Linux
#     recording's;
#   - a server that raises reaches the script with the error's number and text;
#   - regsvr32 /u leaves no key behind (the registry, exported, names none).
# Needs build/ (Linux) and build-win64/ and build-win32/ built with the DLLs:
#   cmake --build build-win64 --target QXSimRead QXSimStandIns   (and build-win32)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
linux=$root/build/bin/qxsimread
work=$root/build-win64/com-check
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Messages the reader shows go to its log and standard error: nobody is there to close a box.
export QXSIM_MESSAGE_BOX=log
wine64=/usr/lib/wine/wine64
wine32=/usr/lib/wine/wine
failures=0
fail() { echo "com-check: FAILED: $*" >&2; failures=$((failures + 1)); }
win() { echo "Z:${1//\//\\}"; }

start=$SECONDS
env WINEARCH=win64 wineboot --init >/dev/null 2>&1
wineserver -p30 </dev/null >/dev/null 2>&1 || true
"$wine64" cmd /c exit </dev/null >/dev/null 2>&1 || true
echo "com-check: fresh Wine prefix: $((SECONDS - start)) s" >&2

regsvr() {  # regsvr BITS [/u] DLL...
  local bits=$1 wine=$wine64 regsvr32='regsvr32'
  shift
  [ "$bits" = 32 ] && wine=$wine32 regsvr32='C:\windows\syswow64\regsvr32.exe'
  local flag=""
  if [ "$1" = /u ]; then flag=/u; shift; fi
  local dll
  for dll in "$@"; do
    "$wine" "$regsvr32" /s $flag "$(win "$dll")" || fail "regsvr32 $flag $dll ($bits-bit)"
  done
}
dlls() { echo "$root/build-win$1/bin/QXSimRead.dll $root/build-win$1/bin/QXSimStandIns.dll"; }
# shellcheck disable=SC2046
regsvr 64 $(dlls 64)
# shellcheck disable=SC2046
regsvr 32 $(dlls 32)

temp=$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/Temp
[ -d "$temp" ] || temp=$(find "$WINEPREFIX/drive_c/users" -maxdepth 2 -name Temp -type d | head -1)

# host BITS RESULTS VERSION OUT SHOWN [RUNS]: the host script (one reader
# opening the file RUNS times one after the other); its JSON in OUT as UTF-8.
host() {
  local bits=$1 results=$2 version=$3 out=$4 shown=$5 runs=${6:-1} wine=$wine64 cscript=cscript
  [ "$bits" = 32 ] && wine=$wine32 cscript='C:\windows\syswow64\cscript.exe'
  QXSIM_SETTINGS="$(win "$out.reg")" "$wine" "$cscript" //nologo "$(win "$root/scripts/com/dump.js")" \
    "$(win "$results")" "$version" "$(win "$out.utf16")" "$shown" "$runs" >"$out.err" 2>&1 || return $?
  iconv -f UTF-16 -t UTF-8 "$out.utf16" >"$out"
}

# References, from the Linux build.
"$linux" dump examples/sample.xml --sim-version DEBUG1 -q -o "$work/replay.linux.json"
"$linux" dump examples/sample.prz --sim-version 10.2 -q -o "$work/record.linux.json"
mkdir -p "$work/linux-temp"
TEMP=$work/linux-temp "$linux" dump "$root/examples/sample.prz" --sim-version 10.2 -q -o /dev/null
# The trace's elements, one a line, the results file's path on the opening line left out.
elements() { tr -d '\r' <"$1" | grep -E '^<(Database|Object|SimFile)|^</SimFile' | sed 's/^<SimFile Filename="[^"]*"/<SimFile/'; }
comments() { tr -d '\r' <"$1" | awk '/<!--/ { on = 1 } on { print } /-->/ { on = 0 }' | sed 's/[A-Za-z]:\\[^ "]*\|\/[^ "]*\/\([^ "/]*\)/PATH/g'; }

for bits in 64 32; do
  start=$SECONDS
  host "$bits" "$root/examples/sample.xml" DEBUG1 "$work/replay.$bits.json" examples/sample.prz 2 ||
    fail "the $bits-bit replay (exit $?): $(cat "$work/replay.$bits.json.err")"
  cmp -s "$work/replay.$bits.json" "$work/replay.linux.json" ||
    fail "the $bits-bit replay of sample.xml differs from the Linux dump"

  rm -f "$temp/sim-qx.log"
  host "$bits" "$root/examples/sample.prz" 10.2 "$work/record.$bits.json" examples/sample.prz ||
    fail "the $bits-bit recording (exit $?): $(cat "$work/record.$bits.json.err")"
  cmp -s "$work/record.$bits.json" "$work/record.linux.json" ||
    fail "the $bits-bit recording's dump differs from the Linux dump"
  cp "$temp/sim-qx.log" "$work/record.$bits.log"
  "$linux" dump "$work/record.$bits.log" -q -o "$work/rereplay.$bits.json" ||
    fail "the $bits-bit recording's log does not replay on Linux"
  diff <(tail -n +3 "$work/rereplay.$bits.json") <(tail -n +3 "$work/record.linux.json") >/dev/null ||
    fail "the $bits-bit recording's log replays to other results than the Linux dump"
  diff <(elements "$work/record.$bits.log") <(elements "$work/linux-temp/sim-qx.log") >"$work/elements.$bits.diff" ||
    fail "the $bits-bit recording's trace differs from the Linux recording's ($work/elements.$bits.diff)"
  diff <(comments "$work/record.$bits.log") <(comments "$work/linux-temp/sim-qx.log") >"$work/comments.$bits.diff" ||
    fail "the $bits-bit recording's comment blocks differ from the Linux recording's ($work/comments.$bits.diff)"
  echo "com-check: $bits-bit replay and recording: $((SECONDS - start)) s" >&2
done

# Two hosts at once, each opening its own run: each gets the whole dump.
host 64 "$root/examples/sample.xml" DEBUG1 "$work/together.a.json" examples/sample.prz & first=$!
host 32 "$root/examples/sample.xml" DEBUG1 "$work/together.b.json" examples/sample.prz || fail "the second of two hosts at once"
wait "$first" || fail "the first of two hosts at once"
for side in a b; do
  cmp -s "$work/together.$side.json" "$work/replay.linux.json" || fail "host $side of two at once: its dump differs"
done

# A server that raises: the stream list refused, as the stand-in's faults let it.
python3 - "$root/examples/sample.prz" "$work/refusing.prz" <<'PY'
import json, sys
db = json.load(open(sys.argv[1]), object_pairs_hook=dict)
db["faults"] = {"database": [{"call": "GetObjectCount", "class": "Stream", "error": 1004,
                              "description": "Stream list refused by the server"}]}
json.dump(db, open(sys.argv[2], "w"))
PY
status=0
host 64 "$work/refusing.prz" 10.2 "$work/refusing.json" refusing.prz || status=$?
[ "$status" = 1 ] || fail "a refused stream list: exit $status, not 1"
grep -q "stream list: error 1004: Stream list refused by the server" "$work/refusing.json.err" ||
  fail "a refused stream list did not reach the script as error 1004 with its text: $(cat "$work/refusing.json.err")"

# One VBScript host: CreateObject by ProgID, texts by reference and by value.
"$wine64" cscript //nologo "$(win "$root/scripts/com/create.vbs")" || fail "create.vbs (64-bit)"

# Unregistering leaves no key.
# shellcheck disable=SC2046
regsvr 64 /u $(dlls 64)
# shellcheck disable=SC2046
regsvr 32 /u $(dlls 32)
"$wine64" reg export HKEY_CLASSES_ROOT "$(win "$work/classes.reg")" /y >/dev/null 2>&1 ||
  fail "reg export of HKEY_CLASSES_ROOT"
left=$(iconv -f UTF-16 -t UTF-8 "$work/classes.reg" | grep -i -E 'QXSimRead|QXMapperUtils380|SimDbs|SimCSDbs|9A103304-8A49-4EAD-977D-A413B230451F|740CC29A-02FF-46C4-9263-9CBB2A19A131|D814128B-E0E4-4283-9734-2385D05ED933|152C8316-1DBA-4B8F-BD08-602B18C4E3C7|0E5F7E21-6C1B-4B8A-9E53-2D51C0F7A380|B5E0F3C2-7A41-4D9B-8C16-3F2E9A7D5C80|89A42042-B6BD-48DC-8FE9-EC51099C5770' | head -5 || true)
[ -z "$left" ] || fail "keys left after regsvr32 /u: $left"

wineserver -k || true
if [ "$failures" -gt 0 ]; then
  echo "com-check: $failures failure(s)" >&2
  exit 1
fi
echo "com-check: all checks passed" >&2
