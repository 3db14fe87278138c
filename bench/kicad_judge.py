#!/usr/bin/python3
"""KiCad's own judgement of the boards a layout run wrote.

    /usr/bin/python3 bench/kicad_judge.py <folder> [--projects <folder>] [--jobs <n>] [--keep <folder>]

<folder> holds the boards `bench_layout_end_to_end demos write=<folder>` wrote: <board>.kicad_pcb
with the run's copper, and beside it <board>.json, the run's own counts. Each board is judged by
the KiCad of /usr/bin/python3 (pcbnew), in a process of its own: loaded with the project file of
its stem (<board>.kicad_pro beside it, else the first of that name under --projects,
/usr/share/kicad/demos unless given), so that its design rules are the project's (without one,
KiCad's defaults, and the row says so); its zones filled; its DRC report written; its open
connections counted (KiCad joins copper by overlap).
The board is copied, with its project, into a folder of its own first (--keep names where; a
temporary one otherwise), so that <folder> is left as it was.

Printed: a table, a row a board, of the run's counts from <board>.json (routed of connections,
the independent check's open pad groups and breaches), KiCad's count of open connections and
its DRC items by kind (unconnected items left out: the open count stands for them); then the
items of each kind over all boards, with the number of boards that have them. The exit code is
0 when every board was judged, 1 otherwise (a board KiCad would not load or check).
"""

import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

KIND = re.compile(r"^\[([a-z_]+)\]:")


def project_of(board, projects):
    """The project file of the board's stem: beside it, else the first under `projects`."""
    stem = os.path.splitext(os.path.basename(board))[0]
    beside = os.path.splitext(board)[0] + ".kicad_pro"
    if os.path.isfile(beside):
        return beside
    found = sorted(glob.glob(os.path.join(glob.escape(projects), "**", glob.escape(stem) + ".kicad_pro"),
                             recursive=True))
    return found[0] if found else None


def drc_kinds(report):
    """The DRC items of a KiCad report by kind, those of its unconnected section left out."""
    kinds = {}
    unconnected = False
    with open(report, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("** Found"):
                unconnected = "unconnected" in line
                continue
            m = KIND.match(line)
            if m and not unconnected:
                kinds[m.group(1)] = kinds.get(m.group(1), 0) + 1
    return kinds


def judge_one(board):
    """In this process: load, fill, check and count one board; its findings as JSON on stdout."""
    import pcbnew

    b = pcbnew.LoadBoard(board)
    filler = pcbnew.ZONE_FILLER(b)
    filler.Fill(b.Zones())
    b.BuildConnectivity()
    report = os.path.splitext(board)[0] + ".drc.txt"
    if not pcbnew.WriteDRCReport(b, report, pcbnew.EDA_UNITS_MILLIMETRES, True):
        raise SystemExit("kicad_judge: no DRC report for " + board)
    b.BuildConnectivity()
    out = {"kicad_open": b.GetConnectivity().GetUnconnectedCount(), "drc": drc_kinds(report)}
    print(json.dumps(out))


def judge(board, projects, keep):
    """One board in a child process; (findings, error). The findings' "project" is False where
    no project file was found."""
    stem = os.path.splitext(os.path.basename(board))[0]
    project = project_of(board, projects)
    where = os.path.join(keep, stem) if keep else tempfile.mkdtemp(prefix="kicad_judge_")
    try:
        os.makedirs(where, exist_ok=True)
        copy = os.path.join(where, stem + ".kicad_pcb")
        shutil.copyfile(board, copy)
        if project:
            shutil.copyfile(project, os.path.join(where, stem + ".kicad_pro"))
        run = subprocess.run([sys.executable, os.path.abspath(__file__), "--one", copy], capture_output=True,
                             text=True)
        lines = run.stdout.strip().splitlines()
        if run.returncode != 0 or not lines:
            return None, "KiCad failed: " + (run.stderr.strip().splitlines() or ["exit %d" % run.returncode])[-1]
        found = json.loads(lines[-1])
        found["project"] = project is not None
        return found, None
    finally:
        if not keep:
            shutil.rmtree(where, ignore_errors=True)


def counts_of(board):
    side = os.path.splitext(board)[0] + ".json"
    try:
        with open(side, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def main():
    ap = argparse.ArgumentParser(description="KiCad's DRC and open connections of the boards a layout run wrote")
    ap.add_argument("folder", nargs="?")
    ap.add_argument("--projects", default="/usr/share/kicad/demos")
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--keep", default="", help="copy each board, its project and DRC report here")
    ap.add_argument("--one", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.one:
        judge_one(args.one)
        return 0
    if not args.folder:
        ap.error("the folder of written boards is required")
    boards = sorted(glob.glob(os.path.join(glob.escape(args.folder), "*.kicad_pcb")), key=str.lower)
    if not boards:
        print("kicad_judge: no .kicad_pcb in " + args.folder, file=sys.stderr)
        return 1
    with ThreadPoolExecutor(max_workers=max(args.jobs, 1)) as pool:
        judged = list(pool.map(lambda b: judge(b, args.projects, args.keep), boards))

    print("| board | engine | routed | check open | breaches | KiCad open | DRC items by kind |")
    print("|---|---|---|---|---|---|---|")
    totals, having, failed = {}, {}, 0
    for board, (found, error) in zip(boards, judged):
        c = counts_of(board)
        name = os.path.splitext(os.path.basename(board))[0]
        routed = "%s/%s" % (c.get("routed", "?"), c.get("connections", "?"))
        run = [name, str(c.get("engine", "?")), routed, str(c.get("check_open", "?")), str(c.get("breaches", "?"))]
        if error:
            failed += 1
            print("| " + " | ".join(run + ["-", error.replace("|", "/")]) + " |")
            continue
        kinds = found["drc"]
        for k, n in kinds.items():
            totals[k] = totals.get(k, 0) + n
            having[k] = having.get(k, 0) + 1
        text = ", ".join("%s %d" % (k, kinds[k]) for k in sorted(kinds)) or "none"
        if not found["project"]:
            text += " (no project file: KiCad's default rules)"
        print("| " + " | ".join(run + [str(found["kicad_open"]), text]) + " |")
    print()
    print("DRC items over %d boards judged: %s" % (len(boards) - failed, ", ".join(
        "%s %d on %d" % (k, totals[k], having[k]) for k in sorted(totals)) or "none"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
