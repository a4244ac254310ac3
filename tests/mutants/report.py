#!/usr/bin/env python3
"""Writes the mutants' report (Markdown, to standard output) from the table
(tests/mutants/*.mutant) and the kept results.

    report.py RESULTS

RESULTS: tab-separated lines "NAME VERDICT SECONDSs date=... commit=...
tree=... slots=... arch=... [killed-by=TARGET: FOUND; ...] [passed=...]
[unexpected=...] [errors=...] control=TARGET=STATUS ...", a mutant's last
line per architecture set counting, and "run DATE SECONDSs mutants=N killed=N ..." lines,
one for each run of scripts/mutants.sh that added to it.
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import mutant  # noqa: E402


def cell(text):
    return text.replace("|", "\\|").replace("\n", " ")


def stale(commit, files):
    """True when a file the mutant changes differs between the commit and the work tree."""
    if not commit or commit == "none":
        return True
    r = subprocess.run(["git", "-C", ROOT, "diff", "--quiet", commit, "--", *files],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return r.returncode != 0


def main(path):
    results, runs = {}, []
    for line in open(path, encoding="utf-8"):
        f = line.rstrip("\n").split("\t")
        if not f or not f[0]:
            continue
        if f[0] == "run":
            runs.append(f[1:])
            continue
        kv = {}
        for x in f[3:]:
            if "=" in x:
                k, v = x.split("=", 1)
                kv[k] = v
        results[(f[0], kv.get("arch", "all"))] = (f[1], f[2], kv)

    table = mutant.table()
    # A mutant's rows: one per architecture set it was last run for.
    rows = {}
    for key, r in results.items():
        rows.setdefault(key[0], []).append((key[1], r))
    killed = sum(1 for m in table if rows.get(m.name) and
                 all(r[0] == "killed" and r[2].get("control") for _, r in rows[m.name]))
    out = []
    out.append("# Mutants")
    out.append("")
    out.append("Written by `make mutants` (`scripts/mutants.sh`) from `tests/mutants/results.txt`; "
               "do not edit by hand.")
    out.append("")
    out.append("Each mutant is a small planted fault of the driver or the print utility "
               "(`tests/mutants/*.mutant`), built in a scratch copy of the tree and run against "
               "the test entries and fault-matrix cells it names; each lane of a run first runs all of "
               "them on its tree unmutated (the *control*). **Killed**: an entry or cell whose control "
               "passed failed at the verdict meant for the mutant (an `expect:` pattern of its file finds "
               "the failure; what it found is shown); **unexpected**: failures only at other verdicts; "
               "**error**: a missing entry, a cell without a result, a time-out or a failed control (never "
               "a kill); **survived**: all passed, a gap in the verdicts. A result whose commit differs from "
               "the tree's in a file the mutant changes is marked *stale*.")
    out.append("")
    out.append(f"{killed} of {len(table)} mutants killed at their expected verdict, against a passing control, "
               "in their last run (on every architecture it was run for).")
    out.append("")
    out.append("| Mutant | What it breaks | Expected verdict | Arch | Result | Found (entry: verdict) | Control | Time | Run |")
    out.append("|---|---|---|---|---|---|---|---|---|")
    for m in table:
        expected = "<br>".join(cell(f"{t}: {x}") for t, x in getattr(m, "expects", []))
        if m.name not in rows:
            out.append(f"| `{m.name}` | {cell(m.fields['breaks'])} | {expected} | | not run | | | | |")
            continue
        for arch, (verdict, secs, kv) in sorted(rows[m.name]):
            files = sorted({c[0] for c in m.changes})
            mark = " (*stale*)" if stale(kv.get("commit"), files) else ""
            parts = []
            if kv.get("killed-by"):
                parts.append(kv["killed-by"])
            for k, label in (("unexpected", "other verdict"), ("errors", "error")):
                if kv.get(k):
                    parts.extend(f"{label}: {x}" for x in re.split(r"; (?=(?:cell:)?[a-z0-9][a-z0-9._-]*: )", kv[k]))
            if verdict != "killed" and kv.get("passed"):
                parts.append("passed: " + kv["passed"])
            # One line per entry or cell (a check's own text may hold "; ").
            split = []
            for x in parts:
                split.extend(re.split(r"; (?=(?:cell:)?[a-z0-9][a-z0-9._-]*: )", x))
            found = "<br>".join(cell(x.strip()) for x in split if x.strip())
            control = kv.get("control", "")
            if control:
                pairs = [c.rsplit("=", 1) for c in control.split()]
                bad = [f"{t}: {st}" for t, st in pairs if st not in ("passed", "not-run")]
                control = ("failed: " + "<br>".join(cell(x) for x in bad)) if bad else f"passed ({len(pairs)})"
            else:
                control = "none (before controls)"
            run = f"{kv.get('date', '')[:16].replace('T', ' ')} `{kv.get('commit', '')}`"
            if kv.get("tree") == "changed":
                run += " (changed tree)"
            out.append(f"| `{m.name}` | {cell(m.fields['breaks'])} | {expected} | {arch} | **{verdict}**{mark} | "
                       f"{found} | {control} | {secs} | {run} |")
    out.append("")
    out.append("## Runs")
    out.append("")
    out.append("| Date | Wall time | What | Control | Commit |")
    out.append("|---|---|---|---|---|")
    for r in runs[-12:]:
        kv = dict(x.split("=", 1) for x in r[2:] if "=" in x)
        what = (f"{kv.get('set', '')}{' ' + kv['arch'] if kv.get('arch') else ''}: {kv.get('mutants', '')} mutants, "
                f"{kv.get('killed', '')} killed, {kv.get('lanes', '')} lanes, {kv.get('slots', '')} slots")
        tree = " (changed tree)" if kv.get("tree") == "changed" else ""
        control = cell(kv.get("control", "none").replace("_", " "))
        out.append(f"| {r[0][:16].replace('T', ' ')} | {r[1]} | {what} | {control} | `{kv.get('commit', '')}`{tree} |")
    print("\n".join(out))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
