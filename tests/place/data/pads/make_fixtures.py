#!/usr/bin/python3
"""Writes random.kicad_pcb (pads of mixed shapes: trapezoids leaning on either axis, chamfers of
every corner set, turned and on either side) and, for it, shapes.kicad_pcb, pens.kicad_pcb (custom
pads whose primitives have a pen of no width, or none, filled and not) and the demo board
custom_pads_test, KiCad 6's reading as NAME.kicad.txt (JSON): each pad's copper outlines (its holes
bridged into them, as KiCad gives them), the form KiCad reads it as, net and own clearance, and each footprint's courtyard
areas. Run once with KiCad 6 installed:
    /usr/bin/python3 make_fixtures.py /path/to/kicad_ref.py"""
import json
import random
import subprocess
import sys

import pcbnew

HEAD = """(kicad_pcb (version 20211014) (generator pcbnew)
  (general (thickness 1.6))
  (layers (0 "F.Cu" signal) (31 "B.Cu" signal) (36 "B.SilkS" user) (37 "F.SilkS" user) (44 "Edge.Cuts" user) (46 "B.CrtYd" user) (47 "F.CrtYd" user))
  (net 0 "") (net 1 "A")
"""
CORNERS = ["top_left", "top_right", "bottom_left", "bottom_right"]


def n(v):
    return ("%.4f" % v).rstrip("0").rstrip(".")


def random_board():
    rng = random.Random(96)
    out = [HEAD]
    k = 0
    for f in range(40):
        back = f % 3 == 2
        angle = rng.choice([0, 90, 180, 270, rng.uniform(-180, 180)])
        side = "B" if back else "F"
        out.append('  (footprint "R" (layer "%s.Cu") (at %s %s %s) (fp_text reference "P%d" (at 0 0) (layer "%s.SilkS") '
                   '(effects (font (size 1 1) (thickness 0.1))))\n' % (side, n(20 + (f % 8) * 12), n(20 + (f // 8) * 12),
                                                                        n(angle), f + 1, side))
        for p in range(6):
            w, h = rng.uniform(0.4, 3), rng.uniform(0.4, 3)
            own = rng.choice([0, 90, rng.uniform(-180, 180)])
            at = "(at %s %s %s)" % (n((p % 3) * 4 - 4), n((p // 3) * 5 - 2.5), n(angle + own))
            net = '(net 1 "A")' if rng.random() < 0.85 else "(clearance %s)" % n(rng.uniform(0.1, 0.4))
            kind = k % 4
            if kind == 0:  # trapezoid, leaning along x or y or both, either way
                axis = rng.choice(["x", "y", "x", "y", "both"])
                dx = rng.uniform(-0.95, 0.95) * h if axis != "y" else 0
                dy = rng.uniform(-0.95, 0.95) * w if axis != "x" else 0
                shape = "trapezoid %s (size %s %s) (rect_delta %s %s)" % (at, n(w), n(h), n(dx), n(dy))
            else:  # chamfers: every set of corners in turn, on rectangles and rounded ones
                corners = [c for b, c in enumerate(CORNERS) if (k // 4) >> b & 1]
                cut = "(chamfer_ratio %s)" % n(rng.uniform(0, 0.5)) if rng.random() < 0.9 else ""
                rr = "(roundrect_rratio %s)" % n(rng.choice([0, rng.uniform(0, 0.5)])) if kind != 3 else ""
                form = "roundrect" if kind != 3 else "rect"
                chamfer = "(chamfer %s)" % " ".join(corners) if corners else ""
                shape = "%s %s (size %s %s) %s %s %s" % (form, at, n(w), n(h), rr, cut, chamfer)
            out.append('    (pad "%d" smd %s (layers "%s.Cu") %s)\n' % (p + 1, shape, side, net))
            k += 1
        out.append("  )\n")
    out.append(")\n")
    return "".join(out)


def kicad_reading(ref, board):
    d = json.loads(subprocess.run(["/usr/bin/python3", ref, board, "--points"], check=True, capture_output=True,
                                  text=True).stdout)
    names = {pcbnew.PAD_SHAPE_TRAPEZOID: "trapezoid", pcbnew.PAD_SHAPE_CHAMFERED_RECT: "chamfered",
             pcbnew.PAD_SHAPE_CUSTOM: "custom"}
    kinds = {(fp.GetReference(), pad.GetNumber()): names.get(pad.GetShape(), "other")
             for fp in pcbnew.LoadBoard(board).GetFootprints() for pad in fp.Pads()}
    pads = [{"ref": p["ref"], "pad": p["pad"], "kind": kinds[(p["ref"], p["pad"])], "net": p["net"],
             "clearance": p["own_clearance"],
             "outlines": [[[round(x, 6), round(y, 6)] for x, y in o] for o in p["outlines"]]}
            for p in d["pads"] if "outlines" in p]
    return {"pads": pads, "courtyards": d["courtyards"]}


def main():
    ref = sys.argv[1]
    with open("random.kicad_pcb", "w") as f:
        f.write(random_board())
    for name, board in [("random", "random.kicad_pcb"), ("shapes", "shapes.kicad_pcb"), ("pens", "pens.kicad_pcb"),
                        ("custom_pads_test", "/usr/share/kicad/demos/custom_pads_test/custom_pads_test.kicad_pcb")]:
        with open(name + ".kicad.txt", "w") as f:
            json.dump(kicad_reading(ref, board), f, separators=(",", ":"))
            f.write("\n")


main()
