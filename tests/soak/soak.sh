#!/usr/bin/env bash
# The soak: many discs through the jobs of the fault matrix (the recording
# host's and the print utility's), one cell after another on one world that
# goes on from job to job, with the matrix's person, fault table and phases
# of a cell (tests/faults/faults_test.cpp, the test Matrix.Soak: one
# program, the same person, the same faults), every cell judged by the
# matrix's rule for it and the exact account of every disc (testbed/account).
#
#   tests/soak/soak.sh [--discs N] [--seed S] [--arch x64|x86] [--slot N] [--out DIR] [--program EXE]
#                      [--host matrix|threaded]
#   (make soak [SEED=S] [DISCS=N] [SOAK_HOST=threaded])
#
# --host threaded runs the threaded recording host instead (tests/host, the
# test Threads.Soak): rounds of four host threads at once, one per recorder,
# two discs each, each round from a known world with its seed drawn from
# the soak's, every disc judged by the exact account.
#
# - Each cell is drawn from the seed (printed first; the same seed draws the
#   same cells): the job (the print utility's one time in three: two
#   laminated copies; else the recording host's: three discs, one printed
#   and laminated, one unloaded, one rejected), a fault kind at a phase of
#   it, answered Retry (seven times in eight: the person mends what the
#   window names, then answers) or Cancel; then the next job of the same
#   kind (one disc) from what the fault left, less what the person took away
#   because a window asked.
# - The person answers only what a window shows and mends the cause it names
#   (or, for a fault no window shows, a fallen disc on the floor); a robot
#   error no window reported is never cleared. Between cells the person loads
#   blank discs on the bin the machine picks from when it runs low, as every
#   job's begin asks.
# - The verdict, per cell as in the matrix: the fault fired, no hang, no call
#   over its bound, the driver's thread stopped, an aborted job told by a
#   window that says it stopped or asks for a disc; a Retry cell completes
#   its job with every ask done (but where its row's Retry aborts), a Cancel
#   cell that showed a box ends aborted (one that showed none is "no-box");
#   the account of every job so far holds but for what the jobs before
#   already left wrong. The soak holds when no cell failed and the account
#   of every job holds at the end. The summary has one line per cell.
#
# The summary (seed, commit, figures) is written to the run's folder and one
# line is added to tests/soak/runs.txt, which the repository keeps. The
# driver's own waits are real; the mechanics run at the simulator's speed 10.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

discs=${DISCS:-100}
seed=${SEED:-}
arch=x64
slot=0
out=
program=
hostkind=matrix
while [ $# -gt 0 ]; do
  case $1 in
    --discs) discs=$2; shift 2;;
    --seed) seed=$2; shift 2;;
    --arch) arch=$2; shift 2;;
    --slot) slot=$2; shift 2;;
    --out) out=$2; shift 2;;
    --program) program=$2; shift 2;;
    --host) hostkind=$2; shift 2;;
    *) echo "usage: tests/soak/soak.sh [--discs N] [--seed S] [--arch x64|x86] [--slot N] [--out DIR] [--program EXE] [--host matrix|threaded]" >&2; exit 2;;
  esac
done
[ -n "$seed" ] || seed=$(( $(od -An -tu4 -N4 /dev/urandom | tr -d ' ') % 1000000 ))
[[ $seed =~ ^[0-9]+$ && $discs =~ ^[0-9]+$ && $slot =~ ^[0-9]+$ ]] || { echo "soak: seed, discs and slot are numbers" >&2; exit 2; }
case $arch in x64) preset=win64;; x86) preset=win32;; *) echo "soak: --arch x64|x86" >&2; exit 2;; esac
case $hostkind in
  matrix) filter=Matrix.Soak config=four-drive-laminator default_exe=tests/faults/faults_test.exe repeat="";;
  threaded) filter=Threads.Soak config=four-drive default_exe=tests/host/host_test.exe repeat=" SOAK_HOST=threaded";;
  *) echo "soak: --host matrix|threaded" >&2; exit 2;;
esac
echo "soak: seed $seed, $discs discs, $arch, $hostkind host (repeat: make soak SEED=$seed DISCS=$discs$repeat)"

# (--program: another build of the program, e.g. a copy kept while the
# matrix runs from the build's own)
exe=${program:-$root/build/$preset/$default_exe}
for f in "$exe" "$root/build/native/testbed/autoloader/autoloader-sim"; do
  [ -e "$f" ] || { echo "soak: $f is not built (cmake --build --preset native / $preset)" >&2; exit 2; }
done
# A workstation of its own (prefix build/soak/wineprefix, slot N), so that
# test runs taking their slots down leave it alone.
export WINEPREFIX=${WINEPREFIX:-$root/build/soak/wineprefix-$arch}
out=${out:-$root/build/soak/run-$(date +%Y%m%d-%H%M%S)-seed$seed}
mkdir -p "$out"
out=$(cd "$out" && pwd)
winpath() { echo "Z:${1//\//\\}"; }

commit=$(git rev-parse --short=12 HEAD)
tree=clean
[ -n "$(git status --porcelain -- . ':!tests/soak/runs.txt' ':!tests/faults/cells.txt' ':!tests/faults/cells-x86.txt' ':!docs/fault-matrix.md')" ] && tree=changed
start=$(date +%s)
rc=0
SOAK_SEED=$seed SOAK_DISCS=$discs SOAK_SUMMARY="$(winpath "$out/summary.txt")" \
  FAULTS_RESULTS="$(winpath "$out/cells.txt")" TESTBED_SLOT=$slot \
  testbed/workstation run --config "$config" -- "$exe" --gtest_filter=$filter \
  >"$out/run.log" 2>&1 || rc=$?
TESTBED_SLOT=$slot testbed/workstation down >/dev/null 2>&1 || true
wall=$(( $(date +%s) - start ))
grep -E '^soak (cell|round) ' "$out/run.log"
pass=fail
[ "$rc" = 0 ] && grep -q '^\[  PASSED  \] 1 test' "$out/run.log" && pass=held
figures=$(sed -n 's/^soak: //p' "$out/summary.txt" 2>/dev/null | paste -sd ';' -)
[ -n "$figures" ] || figures="no summary (the program ended early: $(grep -m1 -E 'failed|hang|did not end' "$out/run.log" | cut -c1-160))"
hostword=
[ "$hostkind" = matrix ] || hostword=" host=$hostkind"
line="soak $(date -u +%Y-%m-%dT%H:%M:%SZ) seed=$seed discs=$discs arch=$arch$hostword commit=$commit tree=$tree slots=1 machine=$(nproc)cores-$(awk '/^MemTotal:/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo)GiB wall=${wall}s result=$pass; $figures"
echo "$line" >>"$root/tests/soak/runs.txt"
sed -n 's/^soak: /soak: /p' "$out/summary.txt" 2>/dev/null
echo "soak: $pass in $((wall / 60)) min $((wall % 60)) s; folder $out"
[ "$pass" = held ]
