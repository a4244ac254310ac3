#!/usr/bin/env python3
"""Writes the mutants' report (Markdown, to standard output) from the table
(tests/mutants/*.mutant) and the kept results.

    report.py RESULTS

RESULTS: tab-separated lines "NAME VERDICT SECONDSs date=... commit=...
tree=... slots=... [killed-by=ENTRY: CHECK; ...] [passed=...]", a mutant's
last line counting, and "run DATE SECONDSs mutants=N killed=N ..." lines,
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
        results[f[0]] = (f[1], f[2], kv)

    table = mutant.table()
    killed = sum(1 for m in table if results.get(m.name, ("",))[0] == "killed")
    out = []
    out.append("# Mutants")
    out.append("")
    out.append("Written by `make mutants` (`scripts/mutants.sh`) from `tests/mutants/results.txt`; "
               "do not edit by hand.")
    out.append("")
    out.append("Each mutant is a small planted fault of the driver or the print utility "
               "(`tests/mutants/*.mutant`), built in a scratch copy of the tree and run against "
               "the test entries and fault-matrix cells it names. **Killed**: at least one of them "
               "failed (the first failed check of each is shown); **survived**: all passed, a gap "
               "in the verdicts. A result whose commit differs from the tree's in a file the mutant "
               "changes is marked *stale*.")
    out.append("")
    out.append(f"{killed} of {len(table)} mutants killed in their last run.")
    out.append("")
    out.append("| Mutant | What it breaks | Result | Killed by (entry: check) | Time | Run |")
    out.append("|---|---|---|---|---|---|")
    for m in table:
        r = results.get(m.name)
        if r is None:
            out.append(f"| `{m.name}` | {cell(m.fields['breaks'])} | not run | | | |")
            continue
        verdict, secs, kv = r
        files = sorted({c[0] for c in m.changes})
        mark = " (*stale*)" if stale(kv.get("commit"), files) else ""
        by = kv.get("killed-by", "")
        if verdict != "killed":
            by = kv.get("passed", "") and "passed: " + kv["passed"] or by
        # One line per entry or cell (a check's own text may hold "; ").
        parts = re.split(r"; (?=(?:cell )?[a-z0-9][a-z0-9._-]*: )", by)
        by = "<br>".join(cell(x.strip()) for x in parts if x.strip())
        run = f"{kv.get('date', '')[:16].replace('T', ' ')} `{kv.get('commit', '')}`"
        if kv.get("tree") == "changed":
            run += " (changed tree)"
        out.append(f"| `{m.name}` | {cell(m.fields['breaks'])} | **{verdict}**{mark} | {by} | {secs} | {run} |")
    out.append("")
    out.append("## Runs")
    out.append("")
    out.append("| Date | Wall time | What | Commit |")
    out.append("|---|---|---|---|")
    for r in runs[-12:]:
        kv = dict(x.split("=", 1) for x in r[2:] if "=" in x)
        what = (f"{kv.get('set', '')}: {kv.get('mutants', '')} mutants, {kv.get('killed', '')} killed, "
                f"{kv.get('lanes', '')} lanes, {kv.get('slots', '')} slots")
        tree = " (changed tree)" if kv.get("tree") == "changed" else ""
        out.append(f"| {r[0][:16].replace('T', ' ')} | {r[1]} | {what} | `{kv.get('commit', '')}`{tree} |")
    print("\n".join(out))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
