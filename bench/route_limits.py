#!/usr/bin/python3
"""The route limit kept: the route stage's and the whole run's seconds on real boards, tree beside tree.

    /usr/bin/python3 bench/route_limits.py --out <folder> <bench> [<bench before>]
        [--limits 1,5,20,60] [--engines hybrid,grid] [--jobs <n>] [--nice <n>] [--boards <name,...>]
        [--rules auto|own|proposed] [--kicad] [--judge <kicad_judge.py>] [--timeout <s>]
    /usr/bin/python3 bench/route_limits.py --tabulate <folder>/route_limits.json

<bench> is a built tree's build/bench_layout_end_to_end; <bench before>, where given, the tree
before's, run beside it. Every board is laid by `bench_layout_end_to_end folder=<its folder>
only=<its file name> limit=<L> engine=<E>` (with `rules=own` where it has a .kicad_pro beside it,
the rules proposed for it otherwise, as in the README's pipeline example; --rules sets one for
all), each run a process of its own: the demo boards under /usr/share/kicad/demos, found as the
bench's `demos` finds them, and the boards /work/shared/cases/wave13/*.kicad_pcb. The runs go
limit by limit, board by board, each engine and tree in turn, --jobs at once (1: each alone; 4:
a board's four sets of two engines and two trees at once), under `nice -n <n>` where --nice is
given. --boards keeps the boards whose file name holds one of the texts.

Per run, read from what the bench prints: the route stage's seconds ("route stage"), the whole
run's (`AIPcbLayout::run`, the board row's last column), the pad groups the independent check
finds joined and open ("by check"), the run's own routed of connections, its breaches; the load
(/proc/loadavg, one minute) at the run's start and end; its CPU seconds and largest memory. A
stage is within the limit L where its seconds are at most L + max(5 % of L, 1 s): the tables give
the worst (seconds - L) / max(5 % of L, 1 s) over the boards, at most 1 where all are within.
--kicad writes each run's board (`write=`) and has KiCad judge it with bench/kicad_judge.py
beside this script (or --judge), after all runs, adding KiCad's open count.

Written to <folder>: route_limits.json (every run's figures, rewritten after each run),
route_limits.md (a table a limit, ready for docs/performance.md; printed too) and runs/, each
run's output. --tabulate rebuilds the tables from a JSON.

The full matrix (every demo board and both wave13 boards at 1, 5, 20 and 60 s, both engines,
this tree beside the tree before), alone and then four at once:

    /usr/bin/python3 bench/route_limits.py --out /work/scratch/<branch>/alone --jobs 1 --kicad \
        build/bench_layout_end_to_end /work/before/build/bench_layout_end_to_end
    /usr/bin/python3 bench/route_limits.py --out /work/scratch/<branch>/four --jobs 4 --kicad \
        build/bench_layout_end_to_end /work/before/build/bench_layout_end_to_end

256 runs each, whose limits add up to 92 min; most boards end their route stage well before the
limit, so about 1 h alone and 20 to 25 min four at once (load 25), KiCad's judging a few minutes
more. KiCad 6 reads no KiCad 7 file: esp32-poe2 has no KiCad count.
"""

import argparse
import datetime
import glob
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

DEMOS = "/usr/share/kicad/demos"
WAVE13 = "/work/shared/cases/wave13"
ENGINES = ("hybrid", "grid")


def boards(keep):
    """The demo boards in the bench's order (every .kicad_pcb below the folder, by path), then wave13's."""
    demo = sorted((os.path.join(d, f) for d, _, files in os.walk(DEMOS) for f in files if f.endswith(".kicad_pcb")),
                  key=lambda p: p.split(os.sep))
    found = demo + sorted(glob.glob(os.path.join(WAVE13, "*.kicad_pcb")))
    return [b for b in found if not keep or any(k in os.path.basename(b) for k in keep)]


def stem(board):
    return os.path.splitext(os.path.basename(board))[0]


def rules_of(board, asked):
    if asked != "auto":
        return asked
    return "own" if os.path.isfile(os.path.splitext(board)[0] + ".kicad_pro") else "proposed"


def load():
    with open("/proc/loadavg", encoding="ascii") as f:
        return float(f.read().split()[0])


def tree_label(bench):
    """The short commit of the tree the bench was built in (its build folder's parent), else the path."""
    tree = os.path.dirname(os.path.dirname(os.path.abspath(bench)))
    run = subprocess.run(["git", "-C", tree, "rev-parse", "--short", "HEAD"], capture_output=True, text=True)
    return run.stdout.strip() if run.returncode == 0 and run.stdout.strip() else bench


ROW_FIELDS = 12  # parts, layers, own mm, vias, run mm, vias, len x, via x, routed, by check, breaches, s
ROUTE = re.compile(r"^\s+route stage ([0-9.]+) s; by frames:(.*)$")
STEP = re.compile(r"(\S+) ([0-9.]+) s")


def parse(text, board):
    """The figures of one board's run from the bench's output; 'error' names what is missing."""
    name = os.path.basename(board)
    out = {}
    count = re.search(r"^demo boards in .* \((\d+)\),", text, re.M)
    if not count or int(count.group(1)) != 1:
        out["error"] = "the bench did not lay exactly this board (%s)" % (count.group(1) if count else "no header")
        return out
    for line in text.splitlines():
        if line.startswith(name + " ") and "run_s" not in out:
            fields = line[len(name):].split()
            if len(fields) != ROW_FIELDS:
                continue
            routed, connections = fields[8].split("/")
            joined, groups = fields[9].split("/")
            out.update(routed=int(routed), connections=int(connections), check_joined=int(joined),
                       check_open=int(groups) - int(joined), breaches=int(fields[10]), run_s=float(fields[11]))
        m = ROUTE.match(line)
        if m:
            out["route_s"] = float(m.group(1))
            out["steps"] = {k: float(v) for k, v in STEP.findall(m.group(2))}
    missing = [k for k in ("run_s", "route_s") if k not in out]
    if missing:
        out["error"] = "no " + " and no ".join(missing) + " in the bench's output"
    return out


class Runner:
    def __init__(self, args, trees):
        self.args = args
        self.trees = trees  # [(label, bench)]
        self.lock = threading.Lock()
        self.results = []
        self.stopping = False

    def command(self, bench, board, limit, engine, write):
        cmd = ["nice", "-n", str(self.args.nice)] if self.args.nice else []
        cmd += [os.path.abspath(bench), "folder=" + os.path.dirname(board), "only=" + os.path.basename(board),
                "limit=%g" % limit, "engine=" + engine]
        if rules_of(board, self.args.rules) == "own":
            cmd.append("rules=own")
        if write:
            cmd.append("write=" + write)
        return cmd

    def one(self, job):
        index, limit, board, engine, (label, bench) = job
        if self.stopping:
            return None
        key = "%04d-%s-%s-%g-%s" % (index, label, engine, limit, stem(board).replace(" ", "_"))
        log = os.path.join(self.args.out, "runs", key + ".log")
        write = os.path.join(self.args.out, "boards", key) if self.args.kicad else ""
        cmd = self.command(bench, board, limit, engine, write)
        run = {"board": stem(board), "file": board, "tree": label, "engine": engine, "limit": limit,
               "rules": rules_of(board, self.args.rules), "command": cmd, "log": log, "written": write}
        run["load_start"] = load()
        t0 = time.monotonic()
        given = self.args.timeout if self.args.timeout > 0 else 4 * limit + 300
        with open(log, "wb") as f:
            p = subprocess.Popen(cmd, stdout=f, stderr=subprocess.STDOUT, cwd=self.args.out)
        usage, ended = self.wait(p, t0 + given)
        run.update(process_s=round(time.monotonic() - t0, 3), load_end=load(), exit=p.returncode,
                   cpu_s=round(usage.ru_utime + usage.ru_stime, 3), max_rss_mb=round(usage.ru_maxrss / 1024, 1))
        with open(log, encoding="utf-8", errors="replace") as f:
            run.update(parse(f.read(), board))
        if ended:
            run["error"] = "%s after %.0f s" % (ended, run["process_s"])
        elif p.returncode != 0 and "error" not in run:
            run["error"] = "exit %d" % p.returncode
        with self.lock:
            self.results.append(run)
            self.save()
            print("%-3d %-8s %-6s %3g s %-36s route %s s, run %s s, load %.1f-%.1f%s" % (
                index, label, engine, limit, stem(board), run.get("route_s", "-"), run.get("run_s", "-"),
                run["load_start"], run["load_end"], ", " + run["error"] if "error" in run else ""),
                file=sys.stderr, flush=True)
        return run

    def wait(self, p, end):
        """Polls the child in this thread alone, so that it is killed only while it is unreaped:
        at `end` or when the harness stops. Its usage, and why it was killed ("" where it ended)."""
        while True:
            pid, status, usage = os.wait4(p.pid, os.WNOHANG)
            if pid:
                p.returncode = os.waitstatus_to_exitcode(status)
                return usage, ""
            if self.stopping or time.monotonic() > end:
                p.kill()
                _, status, usage = os.wait4(p.pid, 0)
                p.returncode = os.waitstatus_to_exitcode(status)
                return usage, "stopped" if self.stopping else "timed out"
            time.sleep(0.05)

    def save(self):
        doc = {"started": self.started, "trees": [{"label": l, "bench": b} for l, b in self.trees],
               "jobs": self.args.jobs, "nice": self.args.nice, "limits": self.args.limits,
               "engines": self.args.engines, "command": self.argv,
               "runs": sorted(self.results, key=lambda r: r["log"])}
        path = os.path.join(self.args.out, "route_limits.json")
        with open(path + ".part", "w", encoding="utf-8") as f:
            json.dump(doc, f, indent=1)
        os.replace(path + ".part", path)
        return doc

    def all(self, jobs):
        self.started = datetime.datetime.now().isoformat(timespec="seconds")
        self.argv = [sys.executable] + sys.argv
        with ThreadPoolExecutor(max_workers=max(self.args.jobs, 1)) as pool:
            try:
                list(pool.map(self.one, jobs))
            except KeyboardInterrupt:
                # The runs under way end (each worker kills its own child), the queued ones are skipped.
                self.stopping = True
                raise
        return self.save()


def judge(doc, args):
    """KiCad's open count of each written board, by the judge, each run's folder on its own."""
    script = args.judge or os.path.join(os.path.dirname(os.path.abspath(__file__)), "kicad_judge.py")
    if not os.path.isfile(script):
        print("route_limits: no KiCad judge at %s; no KiCad column" % script, file=sys.stderr)
        return

    def one(run):
        if not run.get("written") or "error" in run:
            return
        done = subprocess.run([sys.executable, script, run["written"], "--projects", os.path.dirname(run["file"])],
                              capture_output=True, text=True)
        found = judged_row(done.stdout, run["board"])
        run.update(found if found else {"kicad_error": (done.stderr.strip().splitlines() or ["no row"])[-1]})

    with ThreadPoolExecutor(max_workers=max(args.jobs, 1)) as pool:
        list(pool.map(one, doc["runs"]))


def judged_row(text, board):
    """The judge's row of `board` from its markdown table, read by the header's column names."""
    header = None
    for line in text.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if header is None and "KiCad open" in cells:
            header = cells
        elif header and len(cells) == len(header) and cells[header.index("board")] == board:
            row = dict(zip(header, cells))
            if not row["KiCad open"].isdigit():
                return {"kicad_error": row.get("DRC items by kind", row["KiCad open"])}
            return {"kicad_open": int(row["KiCad open"]), "kicad_drc": row.get("DRC items by kind", "")}
    return None


def over(seconds, limit):
    """Seconds past the limit in units of max(5 % of it, 1 s): at most 1 within it."""
    return (seconds - limit) / max(0.05 * limit, 1.0)


def cell(r, kicad):
    """A run's cell: joined of all by the check, the route stage's and the whole run's seconds."""
    if "error" in r:
        return r["error"]
    text = "%d/%d, %.2f / %.2f s" % (r["check_joined"], r["check_joined"] + r["check_open"], r["route_s"], r["run_s"])
    if r["breaches"]:
        text += ", %d breach(es)" % r["breaches"]
    if kicad:
        text += ", KiCad %s" % r.get("kicad_open", "-")
    return text


SUMMARY = [("route", "most route s (board)"), ("run", "most whole-run s (board)"),
           ("over", "worst over max(5 %, 1 s): route / whole run"), ("check", "open by the check"),
           ("own", "open by the run's count, of connections"), ("kicad", "open by KiCad"),
           ("load", "load at the runs' start and end")]


def summary(runs, limit):
    """A set's figures over its boards at one limit, by the keys of SUMMARY."""
    done = [r for r in runs if "error" not in r]
    if not done:
        return {key: "-" for key, _ in SUMMARY}
    route = max(done, key=lambda r: r["route_s"])
    run = max(done, key=lambda r: r["run_s"])
    a, b = over(route["route_s"], limit), over(run["run_s"], limit)
    judged = [r for r in done if "kicad_open" in r]
    loads = [r["load_start"] for r in done] + [r["load_end"] for r in done]
    failed = len(runs) - len(done)
    return {
        "route": "%.2f (%s)" % (route["route_s"], route["board"]),
        "run": "%.2f (%s)" % (run["run_s"], run["board"]),
        "over": "%.2f / %.2f, %s" % (a, b, "within" if max(a, b) <= 1 else "PAST"),
        "check": "%d of %d%s" % (sum(r["check_open"] for r in done),
                                 sum(r["check_joined"] + r["check_open"] for r in done),
                                 " (%d run(s) failed)" % failed if failed else ""),
        "own": "%d of %d" % (sum(r["connections"] - r["routed"] for r in done), sum(r["connections"] for r in done)),
        "kicad": "%d on %d board(s)" % (sum(r["kicad_open"] for r in judged), len(judged)),
        "load": "%.1f to %.1f" % (min(loads), max(loads)),
    }


def tabulate(doc):
    """A markdown table a limit: a row a board, a column a set (engine, tree), the sets' figures below."""
    runs = doc["runs"]
    trees = [t["label"] for t in doc["trees"]]
    sets = [(e, t) for e in doc["engines"] for t in trees]
    names = list(dict.fromkeys(r["board"] for r in sorted(runs, key=lambda r: r["log"])))
    kicad = any("kicad_open" in r for r in runs)
    by = {(r["limit"], r["engine"], r["tree"], r["board"]): r for r in runs}
    mode = "each alone" if doc["jobs"] == 1 else "%d at once" % doc["jobs"]
    out = ["Started %s, %s%s; trees %s. A cell: joined of all pad groups by the independent check, the route "
           "stage's and the whole run's seconds%s." % (
               doc["started"], mode, ", nice %d" % doc["nice"] if doc["nice"] else "",
               ", ".join("%s (%s)" % (t["label"], t["bench"]) for t in doc["trees"]),
               "; KiCad's open count" if kicad else ""), ""]
    for limit in doc["limits"]:
        present = [s for s in sets if any((limit, s[0], s[1], n) in by for n in names)]
        if not present:
            continue
        out += ["%g s:" % limit, "", "| board | " + " | ".join("%s, %s" % s for s in present) + " |",
                "|---|" + "---|" * len(present)]
        for n in names:
            row = [cell(by[(limit, e, t, n)], kicad) if (limit, e, t, n) in by else "" for e, t in present]
            out.append("| %s | %s |" % (n, " | ".join(row)))
        sums = [summary([by[(limit, e, t, n)] for n in names if (limit, e, t, n) in by], limit) for e, t in present]
        for key, title in SUMMARY:
            if key != "kicad" or kicad:
                out.append("| %s | %s |" % (title, " | ".join(s[key] for s in sums)))
        out.append("")
    return "\n".join(out)


def limits(text):
    return [float(x) for x in text.split(",") if x]


def stop(signum, frame):
    raise KeyboardInterrupt


def main():
    ap = argparse.ArgumentParser(description="The route stage's and the whole run's seconds at route limits")
    ap.add_argument("bench", nargs="*", help="build/bench_layout_end_to_end of this tree, then of the tree before")
    ap.add_argument("--out", help="the folder the runs, JSON and tables are written to")
    ap.add_argument("--limits", type=limits, default=[1, 5, 20, 60])
    ap.add_argument("--engines", default="hybrid,grid")
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--nice", type=int, default=0)
    ap.add_argument("--boards", default="", help="keep the boards whose file name holds one of these texts")
    ap.add_argument("--rules", choices=("auto", "own", "proposed"), default="auto")
    ap.add_argument("--kicad", action="store_true", help="write each run's board and have KiCad judge it")
    ap.add_argument("--judge", default="", help="the KiCad judge (bench/kicad_judge.py beside this script)")
    ap.add_argument("--timeout", type=float, default=0, help="seconds a run is given (4 x limit + 300)")
    ap.add_argument("--tabulate", help="rebuild the tables from a route_limits.json")
    args = ap.parse_args()
    signal.signal(signal.SIGTERM, stop)
    if args.tabulate:
        with open(args.tabulate, encoding="utf-8") as f:
            print(tabulate(json.load(f)))
        return 0
    if not args.out or not 1 <= len(args.bench) <= 2:
        ap.error("--out and one or two benches are required")
    args.engines = [e for e in args.engines.split(",") if e]
    if any(e not in ENGINES for e in args.engines):
        ap.error("engines are hybrid and grid")
    for bench in args.bench:
        if not os.access(bench, os.X_OK):
            ap.error("no bench at " + bench)
    chosen = boards([k for k in args.boards.split(",") if k])
    if not chosen:
        ap.error("no board chosen")
    args.out = os.path.abspath(args.out)
    os.makedirs(os.path.join(args.out, "runs"), exist_ok=True)
    trees = [(tree_label(b), b) for b in args.bench]
    if len(trees) == 2 and trees[0][0] == trees[1][0]:
        trees = [(trees[0][0] + "-a", trees[0][1]), (trees[1][0] + "-b", trees[1][1])]
    jobs = [(limit, board, engine, tree) for limit in args.limits for board in chosen for engine in args.engines
            for tree in trees]
    runner = Runner(args, trees)
    try:
        doc = runner.all([(i,) + j for i, j in enumerate(jobs)])
    except KeyboardInterrupt:
        print("route_limits: stopped; the runs done are in " + os.path.join(args.out, "route_limits.json"),
              file=sys.stderr)
        return 130
    if args.kicad:
        judge(doc, args)
        doc = runner.save()
    table = tabulate(doc)
    with open(os.path.join(args.out, "route_limits.md"), "w", encoding="utf-8") as f:
        f.write(table + "\n")
    print(table)
    return 1 if any("error" in r for r in doc["runs"]) else 0


if __name__ == "__main__":
    sys.exit(main())
