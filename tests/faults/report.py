#!/usr/bin/env python3
"""Writes the fault matrix's report (Markdown, to standard output) from the
matrix's shape and the result lines of its cells.

    report.py SHAPE RESULTS

SHAPE: lines "shape <job> <fault> <phase> applies|n/a" (MatrixShape.Written).
RESULTS: lines "cell <job>_<fault>_<phase>_<answer> held|failed job=... job-ms=... [why=...]"
(a cell's last line counts) and "run <date> <seconds>s <what was asked> held=N failed=N",
one for each run of the matrix program that added to it.
"""
import re
import sys

PHASES = ["begin", "load", "pick", "move", "drop", "tray", "submit", "wait",
          "laminate", "unload", "reject", "end"]
JOBS = {"recording": "Recording host's job", "printing": "Print utility's job (two copies, laminated)"}


def main():
    shape_path, results_path = sys.argv[1], sys.argv[2]
    runs = []
    shape = {}
    faults = []
    for line in open(shape_path, encoding="utf-8", errors="replace"):
        w = line.split()
        if len(w) == 5 and w[0] == "shape":
            shape[(w[1], w[2], w[3])] = w[4]
            if w[2] not in faults:
                faults.append(w[2])
    by_key = {f.replace("-", "_"): f for f in faults}
    cells = {}
    for line in open(results_path, encoding="utf-8", errors="replace"):
        if line.startswith("run "):
            runs.append(line.split()[1:])
            continue
        m = re.match(r"cell (recording|printing)_(.+)_([a-z]+)_(retry|cancel) (held|failed)(.*)", line.strip())
        if not m:
            continue
        job, fkey, phase, answer, verdict, rest = m.groups()
        fault = by_key.get(fkey, fkey)
        ms = re.search(r"job-ms=(\d+)", rest)
        why = re.search(r"why=(.*?)( evidence=| first-window=|$)", rest)
        outcome = re.search(r"job=(\w+)", rest)
        evidence = re.search(r"evidence=(.*?)( first-window=|$)", rest)
        window = re.search(r"first-window=(.*)$", rest)
        cells[(job, fault, phase, answer)] = {
            "verdict": verdict, "s": int(ms.group(1)) / 1000.0 if ms else 0.0,
            "why": why.group(1).strip() if why else "", "outcome": outcome.group(1) if outcome else "",
            "evidence": evidence.group(1).strip() if evidence else "",
            "window": window.group(1).strip() if window else "",
        }

    applicable = sum(1 for v in shape.values() if v == "applies") * 2
    held = sum(1 for c in cells.values() if c["verdict"] == "held")
    failed = sum(1 for c in cells.values() if c["verdict"] == "failed")
    out = []
    out.append("# Fault matrix")
    out.append("")
    out.append("Written by `make faults` (`scripts/faults.sh`, the runner in `tests/faults/`). Each cell is one run")
    out.append("of a short job with one fault injected at one phase, answered twice: **R** the person mends what")
    out.append("the fault broke and answers Retry (or the robot's buttons, or puts back a fallen disc), **C** the")
    out.append("person answers Cancel (or the error dialog's abort). A cell *held* when every export returned")
    out.append("within its bound, the job ended within its bound (completed, or aborted with a window that said")
    out.append("so), the simulator's audit accounts for every disc and the next job on the same library ran clean.")
    out.append("")
    out.append(f"Cells: {applicable} applicable (faults × phases × 2 answers), {len(cells)} run, "
               f"**{held} held**, **{failed} failed**, {applicable - len(cells)} not run.")
    if runs:
        total = sum(int(r[1].rstrip("s")) for r in runs if len(r) > 1 and r[1].rstrip("s").isdigit())
        out.append("")
        out.append(f"Runs that made this table ({len(runs)}, {total // 3600} h {total % 3600 // 60} min of wall time "
                   "in all; a cell run more than once shows its last run):")
        out.append("")
        out.append("| date | wall time | what ran | held | failed |")
        out.append("|---|---|---|---|---|")
        for r in runs:
            kv = dict(w.split("=", 1) for w in r[2:] if "=" in w)
            secs = int(r[1].rstrip("s")) if len(r) > 1 and r[1].rstrip("s").isdigit() else 0
            what = (f"{'fast subset' if kv.get('set') == 'Fast' else 'whole matrix'}, "
                    f"{kv.get('jobs', '').replace(',', ' and ')} job, "
                    f"{'both answers' if kv.get('answer', '*') == '*' else kv.get('answer')}"
                    + (", cells not yet held" if kv.get("rest") == "1" else "")
                    + (f", faults {kv['only']}" if kv.get("only", "-") != "-" else "")
                    + (f", {kv['slots']} slots" if "slots" in kv else ""))
            if "note" in kv:
                what += "; " + kv["note"].replace("_", " ")
            out.append(f"| {r[0]} | {secs // 60} min {secs % 60} s | {what} | {kv.get('held', '?')} | "
                       f"{kv.get('failed', '?')} |")
    out.append("")
    out.append("Legend: `held` / **FAILED** / `n/a` (the fault means nothing at that phase) / `-` (not run); the")
    out.append("seconds are the job's wall time from its begin to its end (Retry / Cancel).")
    for job, title in JOBS.items():
        phases = [p for p in PHASES if any(shape.get((job, f, p)) == "applies" for f in faults)]
        out.append("")
        out.append(f"## {title}")
        out.append("")
        out.append("| fault | " + " | ".join(phases) + " |")
        out.append("|---|" + "---|" * len(phases))
        for f in faults:
            if not any(shape.get((job, f, p)) == "applies" for p in phases):
                continue
            row = []
            for p in phases:
                if shape.get((job, f, p)) != "applies":
                    row.append("n/a")
                    continue
                parts = []
                for a, letter in (("retry", "R"), ("cancel", "C")):
                    c = cells.get((job, f, p, a))
                    if not c:
                        parts.append(f"{letter} -")
                    elif c["verdict"] == "held":
                        parts.append(f"{letter} held {c['s']:.0f}s")
                    else:
                        parts.append(f"{letter} **FAILED** {c['s']:.0f}s")
                row.append("<br>".join(parts))
            out.append(f"| {f} | " + " | ".join(row) + " |")
    fails = [(k, c) for k, c in sorted(cells.items()) if c["verdict"] == "failed"]
    if fails:
        out.append("")
        out.append("## Failed cells")
        out.append("")
        for (job, f, p, a), c in fails:
            out.append(f"- {job}, {f} at {p}, {a}: {c['why']} (job {c['outcome']})")
    if cells:
        out.append("")
        out.append("## Cells run")
        out.append("")
        out.append("What the simulator logged of the fault (its first effect, else its arming; `-` where the")
        out.append("runner did not yet record it) and the first window the person answered.")
        out.append("")
        out.append("| cell | verdict | job | s | fault fired | first window |")
        out.append("|---|---|---|---|---|---|")
        for (job, f, p, a), c in sorted(cells.items()):
            cell = f"{job} {f} at {p}, {a}"
            esc = lambda t: t.replace("|", "/") or "-"
            out.append(f"| {cell} | {c['verdict']} | {c['outcome']} | {c['s']:.0f} | {esc(c['evidence'])} | "
                       f"{esc(c['window'][:90])} |")
    out.append("")
    print("\n".join(out))


if __name__ == "__main__":
    main()
