#!/bin/bash
# make faults: the whole fault matrix (tests/faults) on the simulated
# workstation, one run of the matrix program per fault kind, side by side in
# workstation slots, then the report docs/fault-matrix.md.
#
#   scripts/faults.sh [--slots N] [--only FAULT[,FAULT...]] [--fast] [--answer retry|cancel]
#
# --fast runs the fast subset (one phase per fault kind) instead of the
# whole matrix; --answer runs only the cells of that answer.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
slots=2
only=""
set_name=All
answer="*"
while [ $# -gt 0 ]; do
  case "$1" in
    --slots) slots=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --fast) set_name=Fast; shift ;;
    --answer) answer=$2; shift 2 ;;
    *) echo "usage: scripts/faults.sh [--slots N] [--only FAULT[,FAULT...]] [--fast] [--answer retry|cancel]" >&2; exit 2 ;;
  esac
done

scripts/setup.sh || exit 1
for p in native win64; do
  { cmake --preset $p >/dev/null && cmake --build --preset $p -j2 >/dev/null; } || { echo "faults: the $p build failed" >&2; exit 1; }
done

out=build/faults
rm -rf "$out"
mkdir -p "$out"
exe=build/win64/tests/faults/faults_test.exe
start=$(date +%s)
trap 'testbed/workstation down --all >/dev/null 2>&1' EXIT INT TERM

# The fault kinds, from the program's own table.
export FAULTS_RESULTS
FAULTS_RESULTS="Z:$(echo "$root/$out/shape.txt" | tr / '\\')"
TESTBED_SLOT=0 testbed/workstation run --config four-drive-laminator -- "$exe" \
  --gtest_filter='MatrixShape.*' >"$out/shape.log" 2>&1 || { echo "faults: the matrix program does not run" >&2; exit 1; }
faults=$(awk '$1 == "shape" {print $3}' "$out/shape.txt" | awk '!seen[$0]++')
if [ -n "$only" ]; then faults=$(echo "$only" | tr , '\n'); fi

# Cells of a results file with that verdict (the word after the cell's name).
verdicts() { awk -v v="$1" '$1 == "cell" && $3 == v' "$2" 2>/dev/null | wc -l; }

run_fault() {
  local fault=$1 slot=$2 pat
  pat=$(echo "$fault" | tr - _)
  FAULTS_RESULTS="Z:$(echo "$root/$out/cells-$fault.txt" | tr / '\\')" TESTBED_SLOT=$slot \
    testbed/workstation run --config four-drive-laminator -- "$exe" \
    --gtest_filter="$set_name/Matrix.Cell/recording_${pat}_*_$answer:$set_name/Matrix.Cell/printing_${pat}_*_$answer" \
    >"$out/run-$fault.log" 2>&1
  echo "faults: $fault done ($(verdicts held "$out/cells-$fault.txt") held," \
       "$(verdicts failed "$out/cells-$fault.txt") failed)"
}

# One queue per slot.
i=0
declare -a queue
for f in $faults; do
  queue[$((i % slots))]+="$f "
  i=$((i + 1))
done
for s in $(seq 0 $((slots - 1))); do
  ( for f in ${queue[$s]:-}; do run_fault "$f" "$s"; done ) &
done
wait

elapsed=$(( $(date +%s) - start ))
cat "$out"/cells-*.txt > "$out/results.txt" 2>/dev/null
python3 tests/faults/report.py "$out/shape.txt" "$out/results.txt" "$elapsed" > docs/fault-matrix.md
echo "faults: $(verdicts held "$out/results.txt") held, $(verdicts failed "$out/results.txt") failed in ${elapsed} s; report docs/fault-matrix.md"
[ "$(verdicts failed "$out/results.txt")" -eq 0 ]
