#!/usr/bin/env python3
"""Writes the example flowsheet (examples/sample.prz) replicated K times into
one stand-in database: every stream, block and (with --curves) heat curve
again under a suffixed identifier, its feed, product, tray and curve
references renamed alike; components, thermodynamics and the title once.
Without --curves only the first copy keeps the example's three heat curves,
so the trace grows linearly with K; with --curves every copy brings its own.

usage: replicate_example.py K OUT.prz [--curves] [--source examples/sample.prz]
"""
import argparse
import json
import re

SHARED = {"Title", "CompIn", "CompCalc", "ThermoSet", "ThermoGlob"}
CURVES = {"HcurveIn", "HcurveCalc"}
CURVE_MEMBER = re.compile(r"^([^.]+)\.(.+)\((\d+)\)$")


def renamer(ids, suffix):
    def name(value):
        if isinstance(value, str):
            if value in ids:
                return value + suffix
            m = CURVE_MEMBER.match(value)
            if m and (m.group(1) in ids or m.group(2) in ids):
                return f"{name(m.group(1))}.{name(m.group(2))}({m.group(3)})"
            return value
        if isinstance(value, list):
            return [name(v) for v in value]
        if isinstance(value, dict):
            return {name(k): name(v) for k, v in value.items()}
        return value
    return name


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("copies", type=int)
    ap.add_argument("out")
    ap.add_argument("--curves", action="store_true")
    ap.add_argument("--source", default="examples/sample.prz")
    a = ap.parse_args()
    with open(a.source) as f:
        src = json.load(f)
    ids = set()
    for cls, objects in src["classes"].items():
        if cls not in SHARED:
            ids.update(k for k in objects if not CURVE_MEMBER.match(k))
    out = {k: v for k, v in src.items() if k not in ("classes", "trays", "calculated")}
    classes = {cls: dict(objects) if cls in SHARED else {} for cls, objects in src["classes"].items()}
    trays, calculated = {}, {}
    for k in range(a.copies):
        name = renamer(ids, "" if k == 0 else f"R{k}")
        for cls, objects in src["classes"].items():
            if cls in SHARED or (cls in CURVES and k > 0 and not a.curves):
                continue
            classes[cls].update(name(objects))
        trays.update(name(src.get("trays", {})))
        calculated.update(name(src.get("calculated", {})))
    out["classes"] = classes
    out["trays"] = trays
    out["calculated"] = calculated
    with open(a.out, "w") as f:
        json.dump(out, f)


if __name__ == "__main__":
    main()
