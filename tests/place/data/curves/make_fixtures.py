#!/usr/bin/python3
"""Writes boards whose drawings hold cubic Bezier curves (gr_curve / fp_curve) and, for each, KiCad 6's
reading as NAME.kicad.txt (JSON): the board edge (its area and its rings' points, holes with theirs), each
pad's copper outlines, net and own clearance (in the form of ../pads/*.kicad.txt), and each footprint's
courtyard areas.
    edge.kicad_pcb       a board edge of lines and curves: a side bulging out, an S across the top, a
                         rounded corner
    cutout.kicad_pcb     a 60 x 40 board with footprint cut-outs of lines and curves, one turned, one on
                         the back
    pads.kicad_pcb       custom pads of curve primitives (with lines at times), rectangle or circle
                         anchors, turned and on either side, some without a net and with a clearance;
                         its reading is KiCad's of the same pads with each curve cut into 128 (KiCad's
                         chords of a pad's whole curve stray up to about a quarter of the stroke's
                         width from it; so cut, no more than its round joins)
    courtyard.kicad_pcb  courtyards with curved sides on either side, turned, one with a curved opening
Run once with KiCad 6 installed:
    /usr/bin/python3 make_fixtures.py /path/to/kicad_ref.py"""
import json
import os
import random
import subprocess
import sys
import tempfile

HEAD = """(kicad_pcb (version 20211014) (generator pcbnew)
  (general (thickness 1.6))
  (layers (0 "F.Cu" signal) (31 "B.Cu" signal) (36 "B.SilkS" user) (37 "F.SilkS" user) (44 "Edge.Cuts" user) (46 "B.CrtYd" user) (47 "F.CrtYd" user))
  (net 0 "") (net 1 "A")
"""


def n(v):
    return ("%.4f" % v).rstrip("0").rstrip(".")


def xy(p):
    return "(xy %s %s)" % (n(p[0]), n(p[1]))


def line(kind, a, b, layer):
    return '(%s_line (start %s %s) (end %s %s) (layer "%s") (width 0.1))' % (kind, n(a[0]), n(a[1]), n(b[0]),
                                                                          n(b[1]), layer)


def curve(kind, pts, layer, width=0.1):
    return '(%s_curve (pts %s) (layer "%s") (width %s))' % (kind, " ".join(xy(p) for p in pts), layer, n(width))


def ref(name, layer):
    return '(fp_text reference "%s" (at 0 0) (layer "%s") (effects (font (size 1 1) (thickness 0.1))))' % (name,
                                                                                                      layer)


def edge_board():
    items = [line("gr", (0, 0), (20, 0), "Edge.Cuts"),
             curve("gr", [(20, 0), (28, -6), (36, 6), (44, 0)], "Edge.Cuts"),
             line("gr", (44, 0), (50, 0), "Edge.Cuts"),
             curve("gr", [(50, 0), (70, 10), (70, 30), (50, 40)], "Edge.Cuts"),
             line("gr", (50, 40), (6, 40), "Edge.Cuts"),
             curve("gr", [(6, 40), (2.7, 40), (0, 37.3), (0, 34)], "Edge.Cuts"),
             line("gr", (0, 34), (0, 0), "Edge.Cuts")]
    return HEAD + "".join("  %s\n" % i for i in items) + ")\n"


def cutout_board():
    out = [HEAD, '  (gr_rect (start 0 0) (end 60 40) (layer "Edge.Cuts") (width 0.1) (fill none))\n']
    # A D of a line and a curve, and a lopsided lens of two curves, each a footprint's cut-out.
    d = [line("fp", (-4, -5), (-4, 5), "Edge.Cuts"), curve("fp", [(-4, 5), (6, 5), (6, -5), (-4, -5)], "Edge.Cuts")]
    lens = [curve("fp", [(-5, 0), (-2, -4), (2, -4), (5, 0)], "Edge.Cuts"),
            curve("fp", [(5, 0), (4, 2), (-3, 5), (-5, 0)], "Edge.Cuts")]
    for name, at, side, items in [("H1", "15 20 30", "F", d), ("H2", "42 20 -75", "B", lens)]:
        out.append('  (footprint "H" (layer "%s.Cu") (at %s)\n    %s\n' % (side, at, ref(name, side + ".SilkS")))
        out.extend("    %s\n" % i for i in items)
        out.append("  )\n")
    out.append(")\n")
    return "".join(out)


def cut(c, pieces):
    """The curve of control points c cut into `pieces` curves of equal parameter span (de Casteljau)."""
    def halves(c, t):
        a = [tuple(c[i][k] * (1 - t) + c[i + 1][k] * t for k in range(2)) for i in range(3)]
        b = [tuple(a[i][k] * (1 - t) + a[i + 1][k] * t for k in range(2)) for i in range(2)]
        m = tuple(b[0][k] * (1 - t) + b[1][k] * t for k in range(2))
        return [c[0], a[0], b[0], m], [m, b[1], a[2], c[3]]
    out, rest = [], c
    for k in range(pieces - 1):
        piece, rest = halves(rest, 1.0 / (pieces - k))
        out.append(piece)
    return out + [rest]


def primitive_curves(pts, width, pieces):
    """A primitive curve, or the same curve cut into `pieces`, each written to nine decimals."""
    if pieces == 1:
        return "(gr_curve (pts %s) (width %s))" % (" ".join(xy(q) for q in pts), width)
    return " ".join("(gr_curve (pts %s) (width %s))" % (" ".join("(xy %.9f %.9f)" % q for q in piece), width)
                    for piece in cut(pts, pieces))


def pads_board(pieces=1):
    rng = random.Random(101)
    out = [HEAD]
    # The hand pad: a rectangle anchor and one curve 0.3 mm wide.
    out.append('  (footprint "T" (layer "F.Cu") (at 10 10)\n    %s\n' % ref("U1", "F.SilkS"))
    out.append('    (pad "1" smd custom (at 0 0) (size 0.5 0.5) (layers "F.Cu") (net 1 "A")\n'
               '      (options (clearance outline) (anchor rect))\n'
               '      (primitives %s))\n  )\n' % primitive_curves([(0, 0), (1, -2), (3, 2), (4, 0)], "0.3", pieces))
    for f in range(20):
        back = f % 3 == 2
        side = "B" if back else "F"
        angle = rng.choice([0, 90, 180, rng.uniform(-180, 180)])
        out.append('  (footprint "R" (layer "%s.Cu") (at %s %s %s)\n    %s\n' % (
            side, n(20 + (f % 8) * 14), n(20 + (f // 8) * 14), n(angle), ref("P%d" % (f + 1), side + ".SilkS")))
        for p in range(4):
            at = "(at %s %s %s)" % (n((p % 2) * 6 - 3), n((p // 2) * 6 - 3), n(angle + rng.choice([0, 90, rng.uniform(-180, 180)])))
            anchor = rng.choice(["rect", "circle"])
            w = rng.uniform(0.3, 1.2)
            size = "(size %s %s)" % (n(w), n(w if anchor == "circle" else rng.uniform(0.3, 1.2)))
            # One pad a footprint at most without a net: the test tells their clearance areas by part.
            net = '(net 1 "A")' if rng.random() < 0.5 or p > 0 else "(clearance %s)" % n(rng.uniform(0.1, 0.4))
            prims = []
            for c in range(rng.choice([1, 1, 2])):
                pts = [(0, 0)] + [(float(n(rng.uniform(-2.5, 2.5))), float(n(rng.uniform(-2.5, 2.5)))) for _ in range(3)]
                if rng.random() < 0.5:
                    pts.reverse()
                prims.append(primitive_curves(pts, n(rng.uniform(0.1, 0.5)), pieces))
            if rng.random() < 0.3:
                prims.append("(gr_line (start 0 0) (end %s %s) (width 0.2))" % (n(rng.uniform(-2, 2)), n(rng.uniform(-2, 2))))
            out.append('    (pad "%d" smd custom %s %s (layers "%s.Cu") %s\n      (options (clearance outline) '
                       '(anchor %s))\n      (primitives %s))\n' % (p + 1, at, size, side, net, anchor, " ".join(prims)))
        out.append("  )\n")
    out.append(")\n")
    return "".join(out)


def courtyard_board():
    out = [HEAD]
    # The rectangle -4..4 x -3..3 with its top a curve bulging up, and with its right side an S.
    bulge = [curve("fp", [(-4, -3), (-2, -6), (2, -6), (4, -3)], "CrtYd"), line("fp", (4, -3), (4, 3), "CrtYd"),
             line("fp", (4, 3), (-4, 3), "CrtYd"), line("fp", (-4, 3), (-4, -3), "CrtYd")]
    s = [line("fp", (-4, -3), (4, -3), "CrtYd"), curve("fp", [(4, -3), (6, -1), (2, 1), (4, 3)], "CrtYd"),
         line("fp", (4, 3), (-4, 3), "CrtYd"), line("fp", (-4, 3), (-4, -3), "CrtYd")]
    # The bulging one with an opening: a lens of two curves inside it.
    opening = bulge + [curve("fp", [(-2, 0), (-1, -1.5), (1, -1.5), (2, 0)], "CrtYd"),
                       curve("fp", [(2, 0), (1, 1.5), (-1, 1.5), (-2, 0)], "CrtYd")]
    for k, (items, side, angle) in enumerate([(bulge, "F", 0), (s, "F", 35), (bulge, "B", 90), (s, "B", -120),
                                              (opening, "F", 15)]):
        out.append('  (footprint "C" (layer "%s.Cu") (at %s 20 %s)\n    %s\n' % (side, n(15 + 15 * k), n(angle),
                                                                            ref("C%d" % (k + 1), side + ".SilkS")))
        out.extend("    %s\n" % i.replace('"CrtYd"', '"%s.CrtYd"' % side) for i in items)
        out.append('    (pad "1" smd rect (at 0 0) (size 1 1) (layers "%s.Cu") (net 1 "A"))\n  )\n' % side)
    out.append(")\n")
    return "".join(out)


def rounded(points):
    return [[round(x, 6), round(y, 6)] for x, y in points]


def kicad_reading(ref, board):
    d = json.loads(subprocess.run(["/usr/bin/python3", ref, board, "--points"], check=True, capture_output=True,
                                  text=True).stdout)
    o = d["outline"]
    rings = [{"area": r["area"], "points": rounded(r["points"]),
              "holes": [{"area": h["area"], "points": rounded(h["points"])} for h in r["holes"]]} for r in o["rings"]]
    pads = [{"ref": p["ref"], "pad": p["pad"], "kind": "custom", "net": p["net"], "clearance": p["own_clearance"],
             "outlines": [rounded(q) for q in p["outlines"]]} for p in d["pads"] if "outlines" in p]
    return {"outline": {"ok": o["ok"], "area": o["area"], "rings": rings}, "pads": pads,
            "courtyards": d["courtyards"]}


def main():
    ref = sys.argv[1]
    for name, make in [("edge", edge_board), ("cutout", cutout_board), ("pads", pads_board),
                       ("courtyard", courtyard_board)]:
        with open(name + ".kicad_pcb", "w") as f:
            f.write(make())
        board = name + ".kicad_pcb"
        with tempfile.TemporaryDirectory() as folder:
            if name == "pads":
                # KiCad 6 draws a curve in 32 chords and, in a pad, leaves out those shorter than
                # about the stroke's width: cut into 128 curves each, its reading strays no more
                # than its round joins.
                board = os.path.join(folder, "pads.kicad_pcb")
                with open(board, "w") as f:
                    f.write(pads_board(128))
            with open(name + ".kicad.txt", "w") as f:
                json.dump(kicad_reading(ref, board), f, separators=(",", ":"))
                f.write("\n")


main()
