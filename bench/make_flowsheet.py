#!/usr/bin/env python3
"""Writes a synthetic stand-in database (JSON, see docs/database-format.md)
with N components, and streams and blocks in proportion, for timing whole
dump runs over growing flowsheets.

usage: make_flowsheet.py N_COMPONENTS OUT.prz [--streams S] [--blocks B]
"""
import argparse
import json
import random

PROPERTIES = [
    "MolWeight", "SpecGravity", "NormBoilPt", "NormMeltPt", "AcenFactor", "CritTemp",
    "CritPress", "CritVol", "CritCompress", "WatsonK", "LiqMolVol", "HeatFusionAtNMP",
    "HeatVapAtNBP", "StdHeatForm", "StdFreeEnForm", "SolParam", "RackettParam", "CarbonNum",
    "HydrogenDef", "DipoleMoment", "RadGyration", "HeatCombus", "TripPtPress", "TripPtTemp",
    "GrossHeatValue", "LowerHeatValue", "VapEntropyDepNBP", "LibEntrVapNBP", "VaporEnthDepNBP",
    "LibEnthVapNBP", "LibLiqEnthNbpNmp", "VDWaalsArea", "VDWaalsVol", "EtaParam", "WTParam",
    "PAVAParam", "SrkMFactor", "PrMFactor",
]
INTEGER_PROPERTIES = {"CarbonNum", "HydrogenDef"}
BLOCK_CLASSES = ["Flash", "Pump", "Valve", "Mixer", "Splitter"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("components", type=int)
    ap.add_argument("out")
    ap.add_argument("--streams", type=int, default=None)
    ap.add_argument("--blocks", type=int, default=None)
    ap.add_argument("--seed", type=int, default=7)
    a = ap.parse_args()
    rnd = random.Random(a.seed)
    n = a.components
    streams = a.streams if a.streams is not None else max(4, n // 20)
    blocks = a.blocks if a.blocks is not None else max(2, n // 40)

    ids = [f"C{i:05d}" for i in range(n)]
    schema = {"CompCalc": {p: ("INTEGER" if p in INTEGER_PROPERTIES else "DOUBLE") for p in PROPERTIES}}
    schema["CompCalc"]["ComponentId"] = "STRING"
    calc = {"ComponentId": ids}
    for p in PROPERTIES:
        if p in INTEGER_PROPERTIES:
            calc[p] = [rnd.randint(1, 40) for _ in ids]
        else:
            # Some values missing, as real component libraries have.
            calc[p] = [(-1e35 if rnd.random() < 0.05 else round(rnd.uniform(0.01, 5000.0), 4)) for _ in ids]

    classes = {
        "Title": {"1": {"InProject": f"SYNTH{n}", "InDesc1": f"synthetic run, {n} components",
                        "InDate": "22-DEC-2026"}},
        "CompIn": {str(i + 1): {"ComponentNameIn": ids[i], "ComponentLibIdIn": str(1000 + i)} for i in range(n)},
        "CompCalc": {"1": calc},
        "ThermoSet": {"SRK1": {"KvalLLEDataFlg": 0}, "NRTL1": {"KvalLLEDataFlg": 1}},
        "ThermoGlob": {"1": {"DfltMethCal": "SRK1"}},
        "Stream": {f"S{i}": {"Temperature": round(rnd.uniform(250, 600), 2)} for i in range(streams)},
    }
    for b in range(blocks):
        cls = BLOCK_CLASSES[b % len(BLOCK_CLASSES)]
        feed = f"S{b % streams}"
        product = f"S{(b + 1) % streams}"
        classes.setdefault(cls, {})[f"B{b}"] = {
            "CurrentFeeds": 1, "FeedData": [feed], "CurrentProducts": 1, "ProductData": [product]}
    with open(a.out, "w") as f:
        json.dump({"format": "qxsim-database-1", "schema": schema, "classes": classes}, f)


if __name__ == "__main__":
    main()
