#!/usr/bin/env bash
# The short demo from a workstation that is down, as `make demo` meets it:
#
#   tests/demo/run.sh pass   --arch x64|x86 --out DIR
#       scripts/demo.sh --short must pass, with its account and world written
#   tests/demo/run.sh failed --arch x64|x86 --out DIR
#       the recording host is ended (its process killed) once job 2 has
#       begun: the demo must fail, and still write its account (job 2 marked
#       FAILED, the verdict's findings) and logs
#
# Either way, afterwards nothing of the demo is left running: no process of
# this slot's prefix (the simulator, the wineserver and the prefix's Windows
# programs carry the prefix in their environment or command line, the X
# server the bench started too), read from the process table.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
mode=${1:?usage: run.sh pass|failed --arch A --out DIR}; shift
arch=x64 out=
while [ $# -gt 0 ]; do
  case $1 in
    --arch) arch=$2; shift 2;;
    --out) out=$2; shift 2;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2;;
  esac
done
[ -n "$out" ] || { echo "run.sh: --out is needed" >&2; exit 2; }

ws=$root/testbed/workstation
base=$(realpath -m "${WINEPREFIX:-$root/build/win64/wineprefix}")
prefix=$("$root/scripts/bench" prefix "$base")

# The slot's processes (slot_processes, slot_settles).
# shellcheck source=tests/support/slot_processes.sh
. "$root/tests/support/slot_processes.sh"

fail=0
# A known start: this slot (CTest gave it to this test alone) down, so the
# demo brings everything up itself and owns it.
"$ws" down >/dev/null 2>&1 || true
"$root/scripts/bench" down "$prefix" >/dev/null 2>&1 || true
# The entry before this one in the slot may still be in its last cleanup
# (a wrapper deleting its registry value): it gets 30 s to go.
left=$(slot_settles 60 0.5)
if [ -n "$left" ]; then
  echo "before the run, processes of $prefix are still there:"; echo "$left"
  exit 1
fi

rm -rf "$out"
killer=
if [ "$mode" = failed ]; then
  # Once the recording host has run for 20 s (job 2 well under way, discs in
  # the recorders), end it as a crash would.
  (
    for _ in $(seq 1 6000); do
      for d in /proc/[0-9]*; do
        # (its own process: the program's name first; the operator that
        # started it names it later on its command line)
        tr '\0' '\n' 2>/dev/null <"$d/cmdline" | head -n1 | grep -q 'recording-host\.exe$' || continue
        tr '\0' '\n' 2>/dev/null <"$d/environ" | grep -qxF "WINEPREFIX=$prefix" || continue
        sleep 20
        kill -KILL "${d#/proc/}" 2>/dev/null && { echo "killed the recording host (pid ${d#/proc/})"; exit 0; }
      done
      sleep 0.2
    done
    exit 1
  ) &
  killer=$!
fi

start=$(date +%s)
"$root/scripts/demo.sh" --short --arch "$arch" --out "$out"
rc=$?
echo "demo: exit $rc after $(( $(date +%s) - start )) s"
if [ -n "$killer" ]; then
  wait "$killer" || { echo "the recording host was never seen to kill"; fail=1; }
fi

case $mode in
  pass)
    [ "$rc" = 0 ] || { echo "the short demo failed"; fail=1; }
    ;;
  failed)
    [ "$rc" != 0 ] || { echo "the demo passed although its recording host was killed"; fail=1; }
    grep -q '^Job 2 .*FAILED' "$out/account.txt" 2>/dev/null \
      || { echo "the account does not say that job 2 failed"; fail=1; }
    grep -q "^FINDING" "$out/world/verdict.txt" 2>/dev/null || { echo "the verdict found nothing wrong"; fail=1; }
    ;;
esac
for f in account.txt world/discs.txt world/histories.txt world/audit.txt logs/simulator-events.txt; do
  [ -s "$out/$f" ] || { echo "the run left no $f"; fail=1; }
done

# Nothing of the demo is left running (the wineserver may take a moment to go).
left=$(slot_settles 50 0.2)
if [ -n "$left" ]; then
  echo "after the demo, processes of $prefix are still running:"; echo "$left"
  fail=1
fi
[ "$fail" = 0 ] && echo "ok: $mode run as expected, nothing left running"
exit $fail
