#!/usr/bin/env python3
"""Adds heat curves to a stand-in database made by make_flowsheet.py: one
input curve per stream and one per block, each naming its stream or block as
member 0, and a calculated curve of three points for every member. The
number of input curves then grows with the flowsheet, as in real runs.

usage: add_heat_curves.py IN.prz OUT.prz
"""
import json
import sys


def main():
    src, out = sys.argv[1], sys.argv[2]
    with open(src) as f:
        db = json.load(f)
    schema = db.setdefault("schema", {})
    schema["HcurveIn"] = {"StreamID": "STRING", "UnitID": "STRING"}
    schema["HcurveCalc"] = {
        "NumberOfPoints": "INTEGER",
        "Temperatures": ["DOUBLE", "TEMP"],
        "EnthalpyTotal": ["DOUBLE", "ENTH"],
        "FractionSolid": "DOUBLE",
    }
    classes = db["classes"]
    streams = list(classes.get("Stream", {}))
    blocks = [b for c in ("Flash", "Pump", "Valve", "Mixer", "Splitter")
              for b in classes.get(c, {})]
    inputs, calculated = {}, {}
    for i, s in enumerate(streams):
        inputs[f"HS{i}"] = {"StreamID": [s], "UnitID": []}
        calculated[f"HS{i}.{s}(0)"] = {"NumberOfPoints": 3, "Temperatures": [300, 320, 340],
                                       "EnthalpyTotal": [-100, -80, -60],
                                       "FractionSolid": [0, 0, 0]}
    for i, b in enumerate(blocks):
        inputs[f"HB{i}"] = {"StreamID": [], "UnitID": [b]}
        calculated[f"HB{i}.{b}(0)"] = {"NumberOfPoints": 3, "Temperatures": [340, 320, 300],
                                       "EnthalpyTotal": [-60, -80, -100],
                                       "FractionSolid": [0, 0, 0]}
    classes["HcurveIn"] = inputs
    classes["HcurveCalc"] = calculated
    with open(out, "w") as f:
        json.dump(db, f)


if __name__ == "__main__":
    main()
