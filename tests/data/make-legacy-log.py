#!/usr/bin/env python3
"""Writes legacy-cp1252.log and legacy-wellformed.xml beside this script.

The log is written the way the component wrote its log before values were
escaped, trays tagged and text kept in UTF-8: a recording of a small run
through today's tool, rewritten. Its second opening is torn off, as by a
crash in the middle of a line. The .xml is the same torn opening written
well-formed (escaped, UTF-8, closed after its last whole line): what a
replay of the log must give is what a replay of it gives.

Run from the source tree after a build: tests/data/make-legacy-log.py
"""
import html
import json
import os
import re
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
tool = os.path.join(root, "build", "bin", "qxsimread")

# A small run: the example's side column (two trays) and two streams, renamed to what the old
# logs carried unescaped and in the machine's code page.
db = json.load(open(os.path.join(root, "examples", "sample.prz"), encoding="utf-8"))
text = json.dumps(db, ensure_ascii=False)
text = text.replace('"S1"', '"Vorwärmer"').replace('"S2"', '"A&B"')
db = json.loads(text)
db["classes"]["Title"]["1"]["InDesc1"] = 'Gas "wet" & cold <base case>'
keep = {"Title", "CompIn", "CompCalc", "ThermoSet", "ThermoGlob", "SideColumn"}
streams = {"Stream", "StreamIn", "StreamCalc"}
for cls in list(db["classes"]):
    if cls in streams:
        db["classes"][cls] = {k: v for k, v in db["classes"][cls].items() if k in ("Vorwärmer", "A&B")}
    elif cls not in keep:
        del db["classes"][cls]
db["classes"]["CompIn"] = {k: v for k, v in db["classes"]["CompIn"].items() if k in ("1", "2")}
db["trays"] = {"T2": db["trays"]["T2"][:2]}
db["classes"]["SideColumn"]["T2"]["NumberOfTrays"] = 2
db.pop("calculated", None)

work = tempfile.mkdtemp()
env = dict(os.environ, TEMP=work)
with open(os.path.join(work, "Anlage.prz"), "w", encoding="utf-8") as f:
    json.dump(db, f, ensure_ascii=False)
runs = [["--only", "components", "--id", "METHANE"],
        ["--id", "T2", "--id", "Vorwärmer", "--id", "A&B"]]
for extra in runs:
    subprocess.run([tool, "dump", "Anlage.prz", "-o", os.devnull] + extra, cwd=work, env=env,
                   check=True)
log = open(os.path.join(work, "sim-qx.log"), encoding="utf-8", newline="").read()

value = re.compile(r'="((?:[^"])*)"')


def unescaped(line):
    if not line.startswith("<"):
        return line
    return value.sub(lambda m: '="' + html.unescape(m.group(1)) + '"', line)


def untagged(line):
    # Old logs named no version and tagged no database call.
    if line.startswith("<SimFile "):
        line = re.sub(r' Version="[^"]*"', "", line)
    if line.startswith("<Database "):
        line = re.sub(r' Column="[^"]*" TrayNo="[^"]*"', "", line)
    if 'Name="TMPSTRM"' in line:
        line = re.sub(r'Column="[^"]*" TrayNo="[^"]*"', 'Column="" TrayNo="-1"', line)
    return line


lines = log.split("\r\n")
assert lines[-1] == ""
lines = lines[:-1]
# Most diagnostic blocks only make the fixture long: keep a few.
kept, blocks, i = [], 0, 0
while i < len(lines):
    if lines[i] == "<!--":
        end = lines.index("     -->", i)
        blocks += 1
        if blocks % 40 == 1:
            kept += lines[i:end + 1]
        i = end + 1
    else:
        kept.append(lines[i])
        i += 1
lines = kept
openings = [i for i, l in enumerate(lines) if l.startswith("<SimFile ")]
assert len(openings) == 2, openings
# The comment text of old logs was written as it came, dashes and all.
for i, l in enumerate(lines):
    if l.strip() == "<!--" and i > openings[1]:
        lines.insert(i + 1, "     Error -- GetAttribute failed, trying again")
        break
# Torn: the second opening ends in the middle of a line, 20 lines early.
closing = max(i for i, l in enumerate(lines) if l == "</SimFile>")
tornAt = closing - 20
while not lines[tornAt].startswith("<Object"):
    tornAt -= 1
kept = [untagged(l) for l in lines[:tornAt]]
torn = lines[tornAt][: len(lines[tornAt]) // 2]

legacy = "\r\n".join(unescaped(l) for l in kept) + "\r\n" + unescaped(torn)
with open(os.path.join(here, "legacy-cp1252.log"), "wb") as f:
    f.write(legacy.encode("cp1252"))

# The well-formed twin: the last whole line of the torn opening, closed.
second = kept[openings[1]:]
last = len(second)
inComment = False
for i, l in enumerate(second):
    if l.strip() == "<!--":
        inComment = True
    if inComment and l.strip() == "-->":
        inComment = False
        last = i + 1
    elif not inComment:
        last = i + 1
body = [l.replace("Error -- GetAttribute", "Error - - GetAttribute") for l in second[:last]]
with open(os.path.join(here, "legacy-wellformed.xml"), "w", encoding="utf-8", newline="") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\r\n' + "\r\n".join(body) + "\r\n</SimFile>\r\n")
print("legacy-cp1252.log:", len(legacy), "bytes;", len(kept) + 1, "lines", file=sys.stderr)
