#!/bin/bash
# make faults: the whole fault matrix (tests/faults) on the simulated
# workstation, one run of the matrix program per fault kind, job and answer,
# side by side in workstation slots, then the report docs/fault-matrix.md.
#
#   scripts/faults.sh [--slots N (default: scripts/slots)] [--only FAULT[,FAULT...]] [--fast]
#                     [--answer retry|cancel] [--job recording|printing]
#                     [--arch x64|x86] [--rest] [--fresh]
#
# --fast runs the fast subset (one phase per fault kind) instead of the
# whole matrix; --answer runs only the cells of that answer, --job only the
# cells of that job.
#
# --arch x86 runs the x86 build's matrix program (build/win32), whose
# results are kept apart (tests/faults/cells-x86.txt).
#
# The matrix takes hours, so its results are kept: every cell's last result
# is in tests/faults/cells.txt (x64), with a line per run. Each cell line
# ends with its provenance: date, commit (and whether the tree had changes),
# architecture, slots. A run adds its cells
# there as they end (an interrupted run keeps the cells it finished) and the
# report is written from all of it. --rest runs only the cells that have not
# held yet (never run, or failed); --fresh forgets the kept results first.
#
# Exit status 0 only when every cell of the run held, every unit's program
# ended its run (scripts/faults-unit-check: not crashed) and every cell
# asked for has a result line.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
slots=$("$root/scripts/slots")
only=""
set_name=All
answer="*"
arch=x64
jobs="recording printing"
rest=0
fresh=0
usage="usage: scripts/faults.sh [--slots N] [--only FAULT[,FAULT...]] [--fast] [--answer retry|cancel] [--job recording|printing] [--arch x64|x86] [--rest] [--fresh]"
while [ $# -gt 0 ]; do
  case "$1" in
    --slots) slots=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --fast) set_name=Fast; shift ;;
    --answer) answer=$2; shift 2 ;;
    --job) jobs=$2; shift 2 ;;
    --arch) arch=$2; shift 2 ;;
    --rest) rest=1; shift ;;
    --fresh) fresh=1; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done

case $arch in
  x64) preset=win64 record=tests/faults/cells.txt ;;
  x86) preset=win32 record=tests/faults/cells-x86.txt ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
# Every workstation of this run in a prefix of its own (slot N: -slotN), so
# that test runs taking their slots down leave it alone.
export WINEPREFIX="$root/build/faults-prefix-$arch/wineprefix"
scripts/setup.sh || exit 1
for p in native win64 $([ "$preset" = win32 ] && echo win32); do
  { cmake --preset $p >/dev/null && cmake --build --preset $p -j2 >/dev/null; } || { echo "faults: the $p build failed" >&2; exit 1; }
done

out=build/faults-$arch
rm -rf "$out"
mkdir -p "$out"
# The program, copied: a build while the matrix runs changes nothing of it.
cp "build/$preset/tests/faults/faults_test.exe" "$out/faults_test.exe" || exit 1
exe=$out/faults_test.exe
[ "$fresh" = 1 ] && : > "$record"
touch "$record"
start=$(date +%s)
# The provenance of this run's cells: the commit of the tree they ran on,
# whether that tree had changes (to anything but the kept results and the
# report, which the run writes itself), the architecture, the slots.
commit=$(git rev-parse --short=12 HEAD)
tree=clean
[ -n "$(git status --porcelain -- . ':!tests/faults/cells.txt' ':!tests/faults/cells-x86.txt' ':!docs/fault-matrix.md' ':!build')" ] && tree=changed
provenance="commit=$commit tree=$tree arch=$arch slots=$slots"

# The fault kinds, from the program's own table.
export FAULTS_RESULTS
FAULTS_RESULTS="Z:$(echo "$root/$out/shape.txt" | tr / '\\')"
TESTBED_SLOT=0 testbed/workstation run --config four-drive-laminator -- "$exe" \
  --gtest_filter='MatrixShape.*' >"$out/shape.log" 2>&1 || { echo "faults: the matrix program does not run" >&2; exit 1; }
faults=$(awk '$1 == "shape" {print $3}' "$out/shape.txt" | awk '!seen[$0]++')
if [ -n "$only" ]; then faults=$(echo "$only" | tr , '\n'); fi

# Cells of a results file with that verdict (the word after the cell's name).
verdicts() { awk -v v="$1" '$1 == "cell" && $3 == v' "$2" 2>/dev/null | wc -l; }

# Every cell's last result: the kept ones, then this run's (later wins).
merge() {
  cat "$record" "$out"/cells-*.txt 2>/dev/null | awk '
    $1 == "cell" { if (!($2 in line)) order[++m] = $2; line[$2] = $0 }
    END { for (i = 1; i <= m; i++) print line[order[i]] }'
}
finish() {
  local p
  for p in $(jobs -p); do kill "$p" 2>/dev/null; done
  testbed/workstation down --all >/dev/null 2>&1
  [ -n "${finished:-}" ] && return
  finished=1
  local elapsed=$(( $(date +%s) - start ))
  cat "$out"/cells-*.txt > "$out/results.txt" 2>/dev/null
  { grep '^run ' "$record"
    echo "run $(date -u +%Y-%m-%d) ${elapsed}s slots=$slots set=$set_name jobs=${jobs// /,} answer=$answer rest=$rest only=${only:--} held=$(verdicts held "$out/results.txt") failed=$(verdicts failed "$out/results.txt") arch=$arch commit=$commit tree=$tree"
  } > "$out/runs.txt"
  { cat "$out/runs.txt"; merge; } > "$out/record.txt" && mv "$out/record.txt" "$record"
  python3 tests/faults/report.py "$out/shape.txt" tests/faults/cells.txt tests/faults/cells-x86.txt > docs/fault-matrix.md
  cat "$out"/problems-*.txt > "$out/problems.txt" 2>/dev/null
  echo "faults: this run $(verdicts held "$out/results.txt") held, $(verdicts failed "$out/results.txt") failed in ${elapsed} s;" \
       "kept: $(verdicts held "$record") held, $(verdicts failed "$record") failed; report docs/fault-matrix.md"
  if [ -s "$out/problems.txt" ]; then
    echo "faults: $(wc -l <"$out/problems.txt") problem(s) of the run (a crashed unit, a cell without a result):"
    sed 's/^/  /' "$out/problems.txt"
  fi
}
trap finish EXIT
trap 'exit 130' INT TERM


# The units of work: one program run per fault kind, job and answer that
# has cells in the set asked for, the recording job's first (its cells take
# about twice as long); each slot takes the next unit when it is free, so the
# slots end close together.
units() {
  local f j a
  for j in $jobs; do
    for f in $faults; do
      if [ "$set_name" = Fast ]; then
        awk -v j="$j" -v f="$f" '$1 == "fast" && $2 == j && $3 == f { n++ } END { exit !n }' "$out/shape.txt" || continue
      else
        awk -v j="$j" -v f="$f" '$1 == "shape" && $2 == j && $3 == f && $5 == "applies" { n++ } END { exit !n }' \
          "$out/shape.txt" || continue
      fi
      for a in retry cancel; do
        [ "$answer" = "*" ] || [ "$answer" = "$a" ] || continue
        echo "$f $j $a"
      done
    done
  done
}

# The program's filter for a unit (its fault as in the cell names, its job
# and answer), less (with --rest) the kept cells that held.
filter_of() {
  local pat=$1 j=$2 a=$3 skip=""
  if [ "$rest" = 1 ]; then
    skip=$(awk -v p="${j}_${pat}_" -v a="_$a" '$1 == "cell" && $3 == "held" && index($2, p) == 1 &&
             substr($2, length($2) - length(a) + 1) == a { printf "*/Matrix.Cell/%s:", $2 }' "$record")
  fi
  echo "$set_name/Matrix.Cell/${j}_${pat}_*_$a${skip:+-${skip%:}}"
}

# The cells a unit is asked to run (as its filter chooses them).
cells_of() {
  local fault=$1 j=$2 a=$3 pat
  pat=$(echo "$fault" | tr - _)
  if [ "$set_name" = Fast ]; then
    awk -v j="$j" -v f="$fault" '$1 == "fast" && $2 == j && $3 == f { print $4 }' "$out/shape.txt"
  else
    awk -v j="$j" -v f="$fault" '$1 == "shape" && $2 == j && $3 == f && $5 == "applies" { print $4 }' "$out/shape.txt"
  fi | while read -r phase; do
    c="${j}_${pat}_${phase}_$a"
    if [ "$rest" = 1 ] && awk -v c="$c" '$1 == "cell" && $2 == c && $3 == "held" { n++ } END { exit !n }' "$record"; then
      continue
    fi
    echo "$c"
  done
}

run_unit() {
  local fault=$1 job=$2 a=$3 slot=$4 pat tag
  pat=$(echo "$fault" | tr - _)
  tag="$fault-$job-$a"
  FAULTS_RESULTS="Z:$(echo "$root/$out/raw-$tag.txt" | tr / '\\')" TESTBED_SLOT=$slot \
    testbed/workstation run --config four-drive-laminator -- "$exe" \
    --gtest_filter="$(filter_of "$pat" "$job" "$a")" >"$out/run-$tag.log" 2>&1
  # A unit whose program crashed, or a cell asked for without a result, is
  # a failure of the run (its cells' lines alone would not say so).
  # shellcheck disable=SC2046
  scripts/faults-unit-check "$out/run-$tag.log" "$out/raw-$tag.txt" $(cells_of "$fault" "$job" "$a") \
    | sed "s/^/$tag: /" >"$out/problems-$tag.txt"
  # Each cell's line with its provenance (the date it ended is the unit's).
  sed "s/\$/ date=$(date -u +%Y-%m-%dT%H:%M:%SZ) $provenance/" "$out/raw-$tag.txt" > "$out/cells-$tag.txt" 2>/dev/null
  echo "faults: $fault $job $a done ($(verdicts held "$out/cells-$tag.txt") held," \
       "$(verdicts failed "$out/cells-$tag.txt") failed$([ -s "$out/problems-$tag.txt" ] && echo "; $(wc -l <"$out/problems-$tag.txt") problem(s): $(head -n 1 "$out/problems-$tag.txt")"))"
}

# The next unit of the queue ("" when none is left).
take() {
  ( flock 9
    head -n 1 "$out/queue"
    sed -i 1d "$out/queue" ) 9>"$out/queue.lock"
}

units > "$out/queue"
echo "faults: $(wc -l < "$out/queue") program runs on $slots slots"
for s in $(seq 0 $((slots - 1))); do
  ( while u=$(take) && [ -n "$u" ]; do
      # shellcheck disable=SC2086
      run_unit $u "$s"
    done ) &
done
wait

finish
[ "$(verdicts failed "$out/results.txt")" -eq 0 ] && [ ! -s "$out/problems.txt" ]
