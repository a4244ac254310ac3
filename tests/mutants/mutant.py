#!/usr/bin/env python3
"""Reads the mutant table (tests/mutants/*.mutant) and plants a mutant in a
copy of the tree.

    mutant.py list [--fast]            the mutants' names, one a line
    mutant.py field NAME FIELD         one field of a mutant (entries, cells, breaks, ...; expect:
                                       one "TARGET: PATTERN" a line)
    mutant.py match NAME TARGET FILE   what an expect pattern of the mutant for TARGET finds in FILE
                                       (TARGET's failure: an entry's output, a cell's result line);
                                       exit 1 when none does
    mutant.py check TREE [NAME...]     every change of each mutant applies to TREE
    mutant.py apply NAME TREE          plants the mutant in TREE (a scratch copy)
    mutant.py sync SOURCE TREE         makes TREE a copy of the SOURCE tree (less its build/ and
                                       .git): a file whose content differs is written anew, so
                                       that its time is now and a build rebuilds what uses it

A mutant file holds "key: value" lines, then one or more changes:

    @@ path/of/the/file
    <<<
    the exact text that must occur once in the file
    ===
    the text that takes its place
    >>>

An "expect: TARGET: PATTERN" line (one or more) names the verdict meant for
the mutant: TARGET is an entry ("jobs.faults.moves", which also stands for
its x86 twin "x86.jobs.faults.moves") or a cell ("cell:NAME"); PATTERN is a
regular expression (Python's) searched in the target's failure (its white
space made single blanks, so that it may span a check's lines). A failure
that no pattern finds is not a kill.

A change whose text occurs no time or more than once in its file no longer
applies: the mutant must be anchored again. check and apply say which
change of which mutant and exit 1; apply then writes nothing.
"""
import os
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
KEYS = ("breaks", "meets", "entries", "cells", "fast", "expect")


class Mutant:
    def __init__(self, name, fields, changes):
        self.name = name
        self.fields = fields
        self.changes = changes  # [(path, anchor, replacement)]


def parse(path):
    name = os.path.basename(path)[: -len(".mutant")]
    fields = {k: "" for k in KEYS}
    changes = []
    expects = []
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0

    def fail(why):
        sys.exit(f"mutant {name}: {os.path.basename(path)} line {i + 1}: {why}")

    while i < len(lines):
        line = lines[i]
        if line.startswith("@@ "):
            target = line[3:].strip()
            if i + 1 >= len(lines) or lines[i + 1] != "<<<":
                fail("a change begins with '@@ FILE' and then '<<<'")
            i += 2
            old, new, part = [], [], None
            part = old
            while i < len(lines) and lines[i] != ">>>":
                if lines[i] == "===" and part is old:
                    part = new
                else:
                    part.append(lines[i])
                i += 1
            if i >= len(lines) or part is old:
                fail("a change needs '===' between its texts and ends with '>>>'")
            if not old or not "".join(old).strip():
                fail("the text to find is empty")
            changes.append((target, "\n".join(old), "\n".join(new)))
        elif line.startswith("#") or not line.strip():
            pass
        elif ":" in line:
            key, value = line.split(":", 1)
            key = key.strip()
            if key not in KEYS:
                fail(f"unknown key '{key}'")
            if key == "expect":
                target, sep, pattern = value.strip().partition(": ")
                if not sep or not target or " " in target or not pattern.strip():
                    fail("an expect line is 'expect: TARGET: PATTERN'")
                try:
                    re.compile(pattern.strip())
                except re.error as e:
                    fail(f"the expect pattern does not compile: {e}")
                expects.append((target, pattern.strip()))
                fields[key] = "\n".join(f"{t}: {x}" for t, x in expects)
                i += 1
                continue
            fields[key] = (fields[key] + " " + value.strip()).strip()
        else:
            fail("neither a 'key: value' line nor a change")
        i += 1
    if not changes:
        sys.exit(f"mutant {name}: no change")
    if not fields["breaks"] or not fields["entries"] and not fields["cells"]:
        sys.exit(f"mutant {name}: 'breaks' and at least one of 'entries' and 'cells' are needed")
    if not expects:
        sys.exit(f"mutant {name}: no 'expect:' line (the verdict meant for it)")
    m = Mutant(name, fields, changes)
    m.expects = expects
    return m


def match(m, target, path):
    """What a pattern of M for TARGET finds in PATH (its text with every run
    of white space made one blank, so that a pattern may span the lines of a
    check), with a little of what stands around it; None when none does."""
    own = target[4:] if target.startswith("x86.") else target
    pats = [re.compile(x) for t, x in m.expects if t in (target, own)]
    if not pats or not os.path.isfile(path):
        return None
    text = " ".join(open(path, encoding="utf-8", errors="replace").read().split())
    for p in pats:
        hit = p.search(text)
        if hit:
            return text[max(0, hit.start() - 60): hit.end() + 60]
    return None


def table():
    return [parse(os.path.join(HERE, f)) for f in sorted(os.listdir(HERE)) if f.endswith(".mutant")]


def find(name):
    path = os.path.join(HERE, name + ".mutant")
    if not os.path.isfile(path):
        sys.exit(f"mutant {name}: no such mutant (tests/mutants/{name}.mutant)")
    return parse(path)


def planted(m, tree):
    """The files' new texts, or exits naming every change that no longer applies."""
    texts, problems = {}, []
    for n, (target, old, new) in enumerate(m.changes, 1):
        path = os.path.join(tree, target)
        if target not in texts:
            if not os.path.isfile(path):
                problems.append(f"change {n}: {target} does not exist")
                continue
            texts[target] = open(path, encoding="utf-8", newline="").read()
        count = texts[target].count(old)
        if count != 1:
            first = old.strip().split("\n")[0].strip()
            problems.append(f"change {n}: its text occurs {count} times in {target} (first line: {first!r})")
            continue
        texts[target] = texts[target].replace(old, new)
    if problems:
        for p in problems:
            print(f"mutant {m.name}: does not apply: {p}", file=sys.stderr)
        sys.exit(1)
    return texts


def sync(source, tree):
    """TREE's files become SOURCE's, less build/ and .git at the top of each."""
    skip = {"build", ".git"}
    seen = set()
    for here, dirs, files in os.walk(source):
        rel = os.path.relpath(here, source)
        if rel == ".":
            dirs[:] = [d for d in dirs if d not in skip]
            files = [f for f in files if f not in skip]
        os.makedirs(os.path.join(tree, rel), exist_ok=True)
        for f in files:
            src, dst = os.path.join(here, f), os.path.join(tree, rel, f)
            seen.add(os.path.normpath(os.path.join(rel, f)))
            if os.path.islink(src):
                if os.path.islink(dst) and os.readlink(dst) == os.readlink(src):
                    continue
                if os.path.lexists(dst):
                    os.remove(dst)
                os.symlink(os.readlink(src), dst)
                continue
            if os.path.isfile(dst) and not os.path.islink(dst) and os.path.getsize(dst) == os.path.getsize(src):
                with open(src, "rb") as a, open(dst, "rb") as b:
                    if a.read() == b.read():
                        if (os.stat(src).st_mode & 0o777) != (os.stat(dst).st_mode & 0o777):
                            shutil.copymode(src, dst)
                        continue
            if os.path.lexists(dst):
                os.remove(dst)
            shutil.copyfile(src, dst)
            shutil.copymode(src, dst)
        for d in dirs:
            seen.add(os.path.normpath(os.path.join(rel, d)))
    # What SOURCE no longer has goes (never TREE's own build/).
    for here, dirs, files in os.walk(tree, topdown=True):
        rel = os.path.relpath(here, tree)
        if rel == ".":
            dirs[:] = [d for d in dirs if d not in skip]
        for d in list(dirs):
            r = os.path.normpath(os.path.join(rel, d))
            if r not in seen:
                shutil.rmtree(os.path.join(here, d))
                dirs.remove(d)
        for f in files:
            r = os.path.normpath(os.path.join(rel, f))
            if r not in seen and not (rel == "." and f in skip):
                os.remove(os.path.join(here, f))


def main(argv):
    if not argv:
        sys.exit(__doc__)
    cmd = argv[0]
    if cmd == "list":
        fast = "--fast" in argv[1:]
        for m in table():
            if not fast or m.fields["fast"]:
                print(m.name)
    elif cmd == "field" and len(argv) == 3:
        print(find(argv[1]).fields.get(argv[2], ""))
    elif cmd == "match" and len(argv) == 4:
        line = match(find(argv[1]), argv[2], argv[3])
        if line is None:
            sys.exit(1)
        print(line.strip())
    elif cmd == "files" and len(argv) == 2:
        print(" ".join(sorted({c[0] for c in find(argv[1]).changes})))
    elif cmd == "check" and len(argv) >= 2:
        ms = [find(n) for n in argv[2:]] if len(argv) > 2 else table()
        bad = 0
        for m in ms:
            try:
                planted(m, argv[1])
            except SystemExit:
                bad += 1
        if bad:
            sys.exit(1)
    elif cmd == "sync" and len(argv) == 3:
        sync(argv[1], argv[2])
    elif cmd == "apply" and len(argv) == 3:
        m = find(argv[1])
        for target, text in planted(m, argv[2]).items():
            with open(os.path.join(argv[2], target), "w", encoding="utf-8", newline="") as f:
                f.write(text)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
