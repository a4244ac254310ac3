#!/usr/bin/env bash
# What scripts/faults.sh takes for a unit's end and a cell's standing:
# - scripts/faults-unit-check, fed the outputs a unit can leave: a program
#   that ended its run with every cell's line passes; one that crashed in a
#   cell (the program's log stops in it, its line missing) and one that
#   ended with a cell's line missing are each a problem, named.
# - the stale rule of tests/faults/report.py on a small repository: a kept
#   cell becomes stale when the driver, the utility, the matrix program, the
#   exact account or the simulator changed since its commit, and not when
#   only the kept results or the notes did.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
check=$root/scripts/faults-unit-check
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
expect() { # NAME WANT-STATUS WANT-TEXT(or "") -- the last run's status and output
  local name=$1 want=$2 text=$3
  if [ "$st" != "$want" ] || { [ -n "$text" ] && ! grep -qF -- "$text" <<<"$got"; } || { [ -z "$text" ] && [ -n "$got" ]; }; then
    echo "FAILED $name: status $st (want $want), output: ${got:-none} (want: ${text:-none})"
    fail=1
  else
    echo "ok $name"
  fi
}

a=recording_silence_load_retry b=recording_silence_move_retry
line_a="cell $a held job=completed job-ms=75000 windows=0 evidence=fault armed: silence 4000"
line_b="cell $b held job=completed job-ms=76000 windows=0 evidence=silent: ignored"
head_log="Note: Google Test filter = All/Matrix.Cell/recording_silence_*_retry
[==========] Running 2 tests from 1 test suite.
[ RUN      ] All/Matrix.Cell/$a
[       OK ] All/Matrix.Cell/$a (75312 ms)
[ RUN      ] All/Matrix.Cell/$b"

# A unit that ended: both cells' lines, GoogleTest's closing summary.
printf '%s\n[       OK ] All/Matrix.Cell/%s (76200 ms)\n[==========] 2 tests from 1 test suite ran. (151512 ms total)\n[  PASSED  ] 2 tests.\n' \
  "$head_log" "$b" >"$tmp/ended.log"
printf '%s\n%s\n' "$line_a" "$line_b" >"$tmp/both.txt"
got=$("$check" "$tmp/ended.log" "$tmp/both.txt" "$a" "$b"); st=$?
expect "ended, every cell's line" 0 ""

# A unit whose program crashed in its second cell: the log stops there and
# that cell has no line (the old rule counted "failed" lines: none).
printf '%s\nwine: Unhandled page fault on write access to 0000000000000000 at address 000000014001A2B3 (thread 0024), starting debugger...\n' \
  "$head_log" >"$tmp/crashed.log"
printf '%s\n' "$line_a" >"$tmp/first.txt"
got=$("$check" "$tmp/crashed.log" "$tmp/first.txt" "$a" "$b"); st=$?
expect "crashed: the program" 1 "crashed: the program did not end its run (in All/Matrix.Cell/$b); last line: wine: Unhandled page fault"
expect "crashed: its cell" 1 "no result: $b"

# A unit that ended but wrote no line for a cell it was asked for.
got=$("$check" "$tmp/ended.log" "$tmp/first.txt" "$a" "$b"); st=$?
expect "ended, a cell without its line" 1 "no result: $b"
grep -q crashed <<<"$got" && { echo "FAILED ended, a cell without its line: taken for a crash"; fail=1; }

# Nothing at all (the program never started).
: >"$tmp/none.log"
got=$("$check" "$tmp/none.log" "$tmp/missing.txt"); st=$?
expect "no output at all" 1 "no results"

# The stale rule, on a repository of the folders it names.
repo=$tmp/repo
mkdir -p "$repo/tests/faults" "$repo/driver" "$repo/utility" "$repo/testbed/account" "$repo/testbed/autoloader"
cp "$root/tests/faults/report.py" "$repo/tests/faults/"
for f in driver/jobs.cpp utility/job.cpp tests/faults/faults_test.cpp testbed/account/account.cpp \
         testbed/autoloader/world.cpp tests/faults/findings.md tests/faults/README.md; do
  echo "one" >"$repo/$f"
done
: >"$repo/tests/faults/cells.txt"
git -C "$repo" init -q && git -C "$repo" add -A &&
  git -C "$repo" -c user.name=t -c user.email=t@t commit -qm one || { echo "FAILED: no git repository"; exit 1; }
commit=$(git -C "$repo" rev-parse --short=12 HEAD)
echo "shape recording silence load applies" >"$repo/shape.txt"
echo "$line_a date=2027-01-01T00:00:00Z commit=$commit tree=clean arch=x64 slots=1" >"$repo/tests/faults/cells.txt"
stale_count() { python3 "$repo/tests/faults/report.py" "$repo/shape.txt" "$repo/tests/faults/cells.txt" | sed -n 's/.*; \([0-9]*\) stale (.*/\1/p' | head -n 1; }
n=$(stale_count)
[ "$n" = 0 ] && echo "ok a cell of this commit is current" || { echo "FAILED a cell of this commit is current: $n stale"; fail=1; }
# (the kept results themselves changed since the commit, as a run leaves them)
for f in tests/faults/findings.md tests/faults/README.md; do
  echo "two" >>"$repo/$f"
  n=$(stale_count)
  [ "$n" = 0 ] && echo "ok not stale after a change of $f" || { echo "FAILED not stale after a change of $f: $n stale"; fail=1; }
  git -C "$repo" checkout -q -- "$f"
done
for f in driver/jobs.cpp utility/job.cpp tests/faults/faults_test.cpp testbed/account/account.cpp testbed/autoloader/world.cpp; do
  echo "two" >>"$repo/$f"
  n=$(stale_count)
  [ "$n" = 1 ] && echo "ok stale after a change of $f" || { echo "FAILED stale after a change of $f: $n stale"; fail=1; }
  git -C "$repo" checkout -q -- "$f"
done
exit $fail
