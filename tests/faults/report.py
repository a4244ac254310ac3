#!/usr/bin/env python3
"""Writes the fault matrix's report (Markdown, to standard output) from the
matrix's shape and the result lines of its cells.

    report.py SHAPE RESULTS-X64 [RESULTS-X86]

SHAPE: lines "shape <job> <fault> <phase> applies|n/a [reason]" (MatrixShape.Written; a reason
follows a pair the fault's phases name but the machine cannot produce), and the fault rows:
"row <fault> <phases,...|*> completes|aborts <box ids,...|-> <fires> <rule>".
RESULTS: lines "cell <job>_<fault>_<phase>_<answer> held|failed|no-box job=... job-ms=... [why=...]"
(a cell's last line counts) and "run <date> <seconds>s <what was asked> held=N failed=N",
one for each run of the matrix program that added to it. A cell line ends
with its provenance (date=... commit=... tree=clean|changed arch=... slots=...);
a cell whose commit differs from the tree's in what made or judged it (the
driver, the utility, the matrix program, the exact account, the simulator:
VERDICT_CODE; or that carries no commit) is stale: shown and counted apart.
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_stale = {}


# What a cell's verdict comes from: the code under test and the code that
# judges it (the results, the report and the notes kept beside the matrix
# program change nothing of a verdict).
VERDICT_CODE = ["driver", "utility", "tests/faults", "testbed/account", "testbed/autoloader",
                ":!tests/faults/cells.txt", ":!tests/faults/cells-x86.txt", ":!tests/faults/report.py",
                ":!tests/faults/README.md", ":!tests/faults/findings.md"]


def stale(commit):
    """True when the verdict code differs between the commit and the work tree."""
    if not commit:
        return True
    if commit not in _stale:
        r = subprocess.run(["git", "-C", ROOT, "diff", "--quiet", commit, "--", *VERDICT_CODE],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _stale[commit] = r.returncode != 0
    return _stale[commit]

PHASES = ["begin", "load", "pick", "move", "drop", "tray", "submit", "wait",
          "laminate", "unload", "reject", "end"]
JOBS = {"recording": "Recording host's job", "printing": "Print utility's job (two copies, laminated)"}


def main():
    shape_path = sys.argv[1]
    shape = {}
    reasons = {}
    faults = []
    for line in open(shape_path, encoding="utf-8", errors="replace"):
        w = line.split(None, 5)
        if len(w) >= 5 and w[0] == "shape":
            shape[(w[1], w[2], w[3])] = w[4]
            if len(w) == 6:
                reasons[(w[1], w[2], w[3])] = w[5].strip()
            if w[2] not in faults:
                faults.append(w[2])
    rows = []
    for line in open(shape_path, encoding="utf-8", errors="replace"):
        w = line.split(None, 6)
        if len(w) >= 6 and w[0] == "row":
            rows.append({"fault": w[1], "phases": w[2], "retry": w[3], "boxes": w[4], "fires": w[5],
                         "why": w[6].strip() if len(w) > 6 else ""})
    by_key = {f.replace("-", "_"): f for f in faults}
    out = []
    out.append("# Fault matrix")
    out.append("")
    out.append("Written by `make faults` (`scripts/faults.sh`, the runner in `tests/faults/`). Each cell is one run")
    out.append("of a short job with one fault injected at one phase, answered twice: **R** the person mends what")
    out.append("the fault broke and answers Retry (or the robot's buttons, or puts back a fallen disc), **C** the")
    out.append("person answers Cancel (or the error dialog's abort). A cell *held* when the fault was armed and")
    out.append("fired (a silence met), every export returned within its bound, no poll hung, the job ended by")
    out.append("itself within its bound as the fault's row says (Retry: completed with every ask done, or aborted")
    out.append("where the row's rule aborts; Cancel at a box that offers it: aborted, a begin box's begin")
    out.append("answering 2), every box shown one the row names (under Retry each at most once), every 1 a move's")
    out.append("poll answered after the simulator's deed, the driver's thread had stopped, a recording failed")
    out.append("only under a fault on that recorder, and the exact account (testbed/account) of that job and of the")
    out.append("next job of the same kind, begun from what the fault left, names every disc's end: where it lies,")
    out.append("how often it was recorded, printed (with which document) and laminated, in which order. It means")
    out.append("no more than that, for that job, that fault, that phase and that answer.")
    if reasons:
        out.append("")
        out.append("Pairs of a fault's phases set apart as not applicable (`n/a*` below), because the machine")
        out.append("cannot produce the fault there:")
        out.append("")
        for (job, f, p), why in sorted(reasons.items()):
            out.append(f"- {job} job, {f} at {p}: {why}.")
    for arch, path in zip(("x64", "x86"), sys.argv[2:]):
        if os.path.exists(path):
            out.extend(section(arch, path, shape, faults, by_key, reasons, rows))
    findings = os.path.join(ROOT, "tests", "faults", "findings.md")
    if os.path.exists(findings):
        out.append("")
        out.append("# What the runs found")
        out.append("")
        out.append("(kept by hand in `tests/faults/findings.md`)")
        out.append("")
        out.extend(l.rstrip("\n") for l in open(findings, encoding="utf-8"))
    out.append("")
    print("\n".join(out))


def esc(t):
    """A text for a table cell."""
    return t.replace("|", "/") or "-"


def row_of(rows, fault, phase):
    """The fault row a cell follows: the fault's first row naming its phase (or all)."""
    for i, r in enumerate(rows):
        if r["fault"] == fault and (r["phases"] == "*" or phase in r["phases"].split(",")):
            return i
    return None


def rows_table(arch, rows, cells):
    """Per fault row: what Retry and Cancel lead to by its rule, and how its cells ended."""
    out = ["", f"## {arch}: what each fault row leads to", "",
           "Each row's rule, as the matrix program states it (the words of the rule or box; \"note:\" where the",
           "row follows one of our noted mends); its cells' last results beside it (current cells only).", "",
           "| fault | phases | Retry leads to | Cancel leads to | boxes it may show | rule | Retry cells | Cancel cells |",
           "|---|---|---|---|---|---|---|---|"]
    tally = {}
    for (job, fault, phase, answer), c in cells.items():
        if c["stale"]:
            continue
        i = row_of(rows, fault, phase)
        if i is None:
            continue
        t = tally.setdefault((i, answer), {})
        t[c["verdict"]] = t.get(c["verdict"], 0) + 1

    def counts(i, answer):
        t = tally.get((i, answer), {})
        if not t:
            return "-"
        return ", ".join(f"{n} {v}" if v != "failed" else f"**{n} failed**" for v, n in sorted(t.items()))

    for i, r in enumerate(rows):
        boxes = "none" if r["boxes"] == "-" else r["boxes"].replace(",", " ")
        fires = "" if r["fires"] == "1" or r["boxes"] == "-" else f" (up to {r['fires']} times)"
        retry = "aborted at its box" if r["retry"] == "aborts" else "completes, every ask done"
        if r["boxes"] == "-":
            cancel = "no box to cancel: completes as under Retry"
        elif r["phases"] == "begin":
            cancel = "the begin answers 2 at its box"
        else:
            cancel = "aborted at its box"
        phases = "all" if r["phases"] == "*" else r["phases"].replace(",", " ")
        out.append(f"| {r['fault']} | {phases} | {retry} | {cancel} | {boxes}{fires} | {esc(r['why'])} | "
                   f"{counts(i, 'retry')} | {counts(i, 'cancel')} |")
    return out


def section(arch, results_path, shape, faults, by_key, reasons, rows=()):
    runs = []
    cells = {}
    for line in open(results_path, encoding="utf-8", errors="replace"):
        if line.startswith("run "):
            runs.append(line.split()[1:])
            continue
        m = re.match(r"cell (recording|printing)_(.+)_([a-z]+)_(retry|cancel) (held|failed|no-box)(.*)", line.strip())
        if not m:
            continue
        job, fkey, phase, answer, verdict, rest = m.groups()
        fault = by_key.get(fkey, fkey)
        if shape.get((job, fault, phase)) != "applies":
            continue  # a cell of a pair the matrix no longer has
        ms = re.search(r"job-ms=(\d+)", rest)
        why = re.search(r"why=(.*?)( evidence=| first-window=|$)", rest)
        outcome = re.search(r"job=(\w+)", rest)
        evidence = re.search(r"evidence=(.*?)( first-window=|$)", rest)
        window = re.search(r"first-window=(.*?)( date=|$)", rest)
        commit = re.search(r" commit=(\S+)", rest)
        cells[(job, fault, phase, answer)] = {
            "verdict": verdict, "s": int(ms.group(1)) / 1000.0 if ms else 0.0,
            "why": why.group(1).strip() if why else "", "outcome": outcome.group(1) if outcome else "",
            "evidence": evidence.group(1).strip() if evidence else "",
            "window": window.group(1).strip() if window else "",
            "stale": stale(commit.group(1) if commit else ""),
            "commit": commit.group(1) if commit else "",
        }

    applicable = sum(1 for v in shape.values() if v == "applies") * 2
    current = {k: c for k, c in cells.items() if not c["stale"]}
    held = sum(1 for c in current.values() if c["verdict"] == "held")
    failed = sum(1 for c in current.values() if c["verdict"] == "failed")
    nobox = sum(1 for c in current.values() if c["verdict"] == "no-box")
    n_stale = len(cells) - len(current)
    stale_held = sum(1 for c in cells.values() if c["stale"] and c["verdict"] == "held")
    out = []
    out.append("")
    out.append(f"# {arch}")
    out.append("")
    out.append(f"Cells: {applicable} applicable (faults × phases × 2 answers), {len(current)} run on the current "
               f"driver, utility and verdict code, **{held} held**, **{failed} failed**, {nobox} Cancel cells with no box to cancel "
               f"(no-box); {n_stale} stale (last run on an older "
               f"driver, utility or verdict code, or before cells carried their commit: {stale_held} of them held then), "
               f"{applicable - len(cells)} never run.")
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
    out.append("Legend: `held` / **FAILED** / `no box` (a Cancel cell whose fault showed no box to cancel) / `n/a` (the fault means nothing at that phase; `n/a*`: set apart, see")
    out.append("above) / `-` (not run); the")
    out.append("seconds are the job's wall time from its begin to its end (Retry / Cancel).")
    for job, title in JOBS.items():
        phases = [p for p in PHASES if any(shape.get((job, f, p)) == "applies" for f in faults)]
        out.append("")
        out.append(f"## {arch}: {title}")
        out.append("")
        out.append("| fault | " + " | ".join(phases) + " |")
        out.append("|---|" + "---|" * len(phases))
        for f in faults:
            if not any(shape.get((job, f, p)) == "applies" for p in phases):
                continue
            row = []
            for p in phases:
                if shape.get((job, f, p)) != "applies":
                    row.append("n/a*" if (job, f, p) in reasons else "n/a")
                    continue
                parts = []
                for a, letter in (("retry", "R"), ("cancel", "C")):
                    c = cells.get((job, f, p, a))
                    if not c:
                        parts.append(f"{letter} -")
                    elif c["stale"]:
                        parts.append(f"{letter} stale ({c['verdict']})")
                    elif c["verdict"] == "held":
                        parts.append(f"{letter} held {c['s']:.0f}s")
                    elif c["verdict"] == "no-box":
                        parts.append(f"{letter} no box {c['s']:.0f}s")
                    else:
                        parts.append(f"{letter} **FAILED** {c['s']:.0f}s")
                row.append("<br>".join(parts))
            out.append(f"| {f} | " + " | ".join(row) + " |")
    if rows:
        out.extend(rows_table(arch, rows, cells))
    fails = [(k, c) for k, c in sorted(current.items()) if c["verdict"] == "failed"]
    if fails:
        out.append("")
        out.append(f"## {arch}: failed cells")
        out.append("")
        for (job, f, p, a), c in fails:
            out.append(f"- {job}, {f} at {p}, {a}: {c['why']} (job {c['outcome']})")
    if cells:
        out.append("")
        out.append(f"## {arch}: cells run")
        out.append("")
        out.append("What the simulator logged of the fault (its first effect, else its arming; `-` where the")
        out.append("runner did not yet record it) and the first window the person answered.")
        out.append("")
        out.append("| cell | verdict | job | s | fault fired | first window | commit |")
        out.append("|---|---|---|---|---|---|---|")
        for (job, f, p, a), c in sorted(cells.items()):
            cell = f"{job} {f} at {p}, {a}"
            verdict = c["verdict"] + (" (stale)" if c["stale"] else "")
            out.append(f"| {cell} | {verdict} | {c['outcome']} | {c['s']:.0f} | {esc(c['evidence'])} | "
                       f"{esc(c['window'][:90])} | {c['commit'] or '-'} |")
    return out


if __name__ == "__main__":
    main()
