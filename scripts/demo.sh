#!/usr/bin/env bash
# The main job: two real jobs on the simulated workstation, unattended.
#
#   scripts/demo.sh [--short|--interactive] [--arch x64|x86] [--out DIR]
#
#   1. the print utility prints 3 copies of a sample label through the
#      autoloader with lamination, driven through its real dialog;
#   2. the recording host records, prints and laminates 8 discs on four
#      recorders; one recording fails and that disc goes to a reject position.
#
# It ends with an account (each disc: where it came from, what was recorded
# and printed on it, where it lies now; the jobs' wall times; ink and
# laminations left) and the verdict (testbed/demo/verdict, on the simulator's
# discs, histories and audit saved in world/), writes the pictures of every
# window that appeared and the debug logs into one folder under build/demo/,
# prints that folder last, and exits non-zero when a job failed or any disc
# is not where it should be. The account and logs are written whatever
# happened, and nothing the run started is left running.
# --short: 1 copy and 2 discs (one rejected), mechanics ten times faster;
# the test command runs it so the demo cannot rot.
# --interactive: leaves the print utility open against the simulated
# autoloader for a person to try (on the desktop DISPLAY names); it ends when
# the utility is closed, and takes the workstation down with it.
# --arch: the programs of the x64 build (default) or of the x86 build (the
# print utility, the driver, the recording host, the demo's user and the
# 32-bit stand-ins; the operator that answers the host's boxes stays 64-bit).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

short=0
interactive=0
arch=x64
out=
while [ $# -gt 0 ]; do
  case $1 in
    --short) short=1; shift;;
    --interactive) interactive=1; shift;;
    --out) out=${2:?--out needs a folder}; shift 2;;
    --arch) arch=${2:?--arch needs x64 or x86}; shift 2;;
    *) echo "usage: scripts/demo.sh [--short|--interactive] [--arch x64|x86] [--out DIR]" >&2; exit 2;;
  esac
done

case $arch in
  x64) build=$root/build/win64; presets="native win64";;
  x86) build=$root/build/win32; presets="native win64 win32";;
  *) echo "demo: --arch is x64 or x86, not '$arch'" >&2; exit 2;;
esac

if [ "${DEMO_SKIP_BUILD:-0}" != 1 ]; then
  scripts/setup.sh
  for preset in $presets; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
  done
fi

if [ "$arch" = x86 ] && ! why=$(scripts/runs-x86 2>&1); then
  echo "demo: the x86 programs cannot run on this machine: ${why#runs-x86: }" >&2
  exit 1
fi

config=four-drive-laminator
out=${out:-$root/build/demo/run-$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out/pictures/job1" "$out/pictures/job2" "$out/logs"
out=$(cd "$out" && pwd)
ws=$root/testbed/workstation
# shellcheck source=testbed/shell-helpers.sh
. "$root/testbed/shell-helpers.sh"

echo "== the simulated workstation ($config, $arch programs)"
# However the run ends: the programs this run started and that still run
# (an interrupted job) are ended, by their ids; a workstation this run
# brought up (simulator, wineserver, X server) is taken down.
owned=0
"$ws" status >/dev/null 2>&1 || owned=1
finish() {
  end_started
  [ "$owned" = 1 ] && { "$ws" down >/dev/null 2>&1 || true; }
  return 0
}
trap finish EXIT
trap 'exit 130' INT TERM HUP
"$ws" up --config "$config" >/dev/null
ctl reset >/dev/null
[ "$short" = 1 ] && ctl set speed 10 >/dev/null
# A motion command sent while the robot is busy is an incident (the audit).
ctl set strict-pacing 1 >/dev/null
data=$("$ws" fresh "demo-$$" | tail -n 1)

# The sample label: the utility's and the host's print file.
sample=$root/samples/DISC.PRN
if [ ! -f "$sample" ]; then
  sample=$out/label.prn
  python3 - "$sample" <<'EOF'
import sys
data = bytearray((i * 7 + 3) & 0xFF for i in range(8000))
data[0:11] = bytes([0x1B, 0x03, 0xFF, 0, 0, 0, 0, 0, 0x1B, 0x03, 0xFE])
open(sys.argv[1], "wb").write(data)
EOF
fi

if [ "$interactive" = 1 ]; then
  [ -n "${DISPLAY:-}" ] || echo "(no DISPLAY: the utility runs on the bench's own X server, out of sight)"
  echo "== Tandemark on the simulated autoloader: close its window to end"
  echo "   (watch the machine: testbed/workstation ctl view)"
  "$ws" run --config "$config" -- "$build/utility/Tandemark.exe" "$(winpath "$sample")" || true
  "$ws" down >/dev/null 2>&1 || true
  exit 0
fi

# The recording host finds its four recorders where the user assigned them
# last time: the stored serials of the recorders at A to D.
mapfile -t serials < <(lines world | sed -n 's/^recorder [A-D] .* serial=\([^ ]*\).*/\1/p')
{
  printf '[PORTS]\r\n'
  for i in 1 2 3 4; do printf 'Drive%dSerial=%s\r\n' "$i" "${serials[$((i - 1))]}"; done
} >"${data}ZANTRO_ZX.INI"

copies=3; discs=8
[ "$short" = 1 ] && { copies=1; discs=2; }
initial=$(lines discs | awk '{print $1}' | tr '\n' ' ')

# ---- Job 1: the print utility ----
echo "== job 1: Tandemark prints $copies copies through the autoloader, laminated"
t1=$(date +%s)
ctl mark "demo: job 1 begins" >/dev/null
# A job that fails is written down; the account and the logs come all the same.
rc1=0
"$ws" run --config "$config" -- "$build/testbed/demo/demo-utility.exe" \
  "$(winpath "$build/utility/Tandemark.exe")" "$(winpath "$sample")" "$copies" 1 \
  "$(winpath "$out/pictures/job1")" | tee "$out/logs/job1.txt" || rc1=$?
t1=$(( $(date +%s) - t1 ))

# ---- Job 2: the recording host ----
echo "== job 2: the recording host records, prints and laminates $discs discs"
script=$out/logs/job2-script.txt
{
  echo "init full"
  echo "expect 4"
  echo "begin $discs"
  n=0
  while [ "$n" -lt "$discs" ]; do
    round=()
    for u in 0 1 2 3; do
      [ "$n" -lt "$discs" ] || break
      n=$((n + 1)); round+=("$u:$n")
      echo "move $u 100"
    done
    for e in "${round[@]}"; do
      u=${e%%:*}; d=${e##*:}
      echo "wait-move $u 600000"
      echo "expect 1"
      if [ "$d" -eq 2 ]; then
        echo "# disc $d: the recording fails, the disc is rejected"
        echo "move $u 300"
      else
        echo "record $u"
        echo "expect 1"
        echo "print $u 2000 0 \"$(winpath "$sample")\" \"\" $d"
        echo "expect 1"
      fi
    done
    for e in "${round[@]}"; do
      echo "wait-move ${e%%:*} 900000"
      echo "expect 1"
    done
  done
  echo "end"
  echo "end-lib"
} >"$script"
t2=$(date +%s)
ctl mark "demo: job 2 begins" >/dev/null
rc2=0
"$ws" run --config "$config" --pictures "$(winpath "$out/pictures/job2")" \
  --rule "caption=Select a Printer...;press=OK" \
  --rule "text=Be sure that the bins are loaded;press=OK" \
  -- "$build/testbed/host/recording-host.exe" --log "$(winpath "$out/logs/job2.txt")" \
  "$(winpath "$script")" >/dev/null || rc2=$?
# A host that ended without its last line (killed, crashed) failed too,
# whatever exit code Wine made up for it.
[ "$rc2" != 0 ] || tail -n 1 "$out/logs/job2.txt" 2>/dev/null | tr -d '\r' | grep -qx 'host: exit 0' || rc2=ended
t2=$(( $(date +%s) - t2 ))

# ---- The account ----
# The world as the simulator saw it, saved first, so the verdict (and anyone
# later) judges the same records: every disc, the history of each, the audit.
world=$out/world
mkdir -p "$world"
lines discs >"$world/discs.txt" || true
lines audit >"$world/audit.txt" || true
lines laminator >"$world/laminator.txt" || true
while read -r id _; do
  echo "disc $id"
  lines disc "$id" || true
done <"$world/discs.txt" >"$world/histories.txt"

account=$out/account.txt
status=0
{
  echo "Discs moved (where from, what happened, where now):"
  while read -r id rest; do
    place=$(sed -n 's/.*place=\([^ ]*\).*/\1/p' <<<"$rest")
    hist=$(sed -n "/^disc $id\$/,/^disc /{/^disc /d;p}" "$world/histories.txt")
    [ "$(wc -l <<<"$hist")" -le 1 ] && continue
    from=$(sed -n '1s/.*created in \([^ ]*\).*/\1/p' <<<"$hist")
    rec=$(sed -n 's/.*records=\([0-9]*\).*/\1/p' <<<"$rest")
    prn=$(sed -n 's/.*printed=\([0-9]*\).*/\1/p' <<<"$rest")
    lam=$(sed -n 's/.*laminated=\([0-9]*\).*/\1/p' <<<"$rest")
    file=$(sed -n 's/.*printed with \([^ ]*\).*/\1/p' <<<"$hist" | head -n1 | sed 's/.*\\//')
    printf '  %-5s from %-5s recorded %sx  printed %sx %-14s laminated %sx  now %s\n' \
      "$id" "${from:-?}" "${rec:-0}" "${prn:-0}" "${file:+($file)}" "${lam:-0}" "$place"
  done <"$world/discs.txt"
  echo
  echo "Job 1 (Tandemark, copies: $copies): ${t1} s wall$([ "$rc1" = 0 ] || echo ", FAILED (exit $rc1)")"
  echo "Job 2 (recording host, discs: $discs): ${t2} s wall$([ "$rc2" = 0 ] || echo ", FAILED (${rc2/ended/no last line: killed or crashed})")"
  echo "Mechanics busy (simulator): $(ctl mechanics | sed 's/^ok //')"
  used=$(lines printer | sed -n 's/^ink\([0-3]\)=\(.*\)/\1 \2/p')
  while read -r ch u; do
    [ -n "$ch" ] || continue
    cap=700000000; [ "$ch" = 3 ] && cap=610000000
    echo "Ink channel $ch: $(( 100 - u * 100 / cap )) % left"
  done <<<"$used"
  counter=$(sed -n 's/^counter=//p' "$world/laminator.txt")
  echo "Laminations left: $(( ${counter:-0} / 6750 ))"
} >"$account" 2>&1 || status=1
[ "$rc1" = 0 ] && [ "$rc2" = 0 ] || status=1

# The verdict, from the simulator's records alone: every printed disc on the
# output bin of its input bin, laminated exactly once on the laminator (never
# without it), each recorded disc of job 2 recorded exactly once, the rejected
# disc (job 2's disc 2) at a reject position unrecorded and unprinted, nothing
# else moved, a clean audit.
if ! "$root/testbed/demo/verdict" --copies "$copies" --discs "$discs" --reject 2 --document "$(basename "$sample")" "$world" >"$world/verdict.txt" 2>&1; then
  status=1
fi
{ echo; echo "Verdict:"; if [ -s "$world/verdict.txt" ]; then sed 's/^/  /' "$world/verdict.txt"; else echo "  no finding"; fi; } >>"$account"

# Logs and the machine's final state.
cp "${data}"*.dbg* "${data}"*.INI "$out/logs/" 2>/dev/null || true
lines events >"$out/logs/simulator-events.txt" || true
lines view >"$out/machine.txt" 2>/dev/null || true
ctl snapshot "$out/pictures/machine-final.png" >/dev/null 2>&1 || true

cat "$account"
echo
if [ "$status" = 0 ]; then verdict="every disc is where it should be"; else verdict="SOME DISC IS NOT WHERE IT SHOULD BE"; fi
echo "$verdict"

# The whole demo's figures, with their date, commit and machine (the short
# form's runs in the test command write none).
if [ "$short" = 0 ]; then
  report=$root/docs/demo-run.md
  {
    echo "# Demo run"
    echo
    echo "Written by \`make demo\` (\`scripts/demo.sh\`) at the end of each whole run: the last run on this tree."
    echo
    echo "- date: $(date -u +%Y-%m-%dT%H:%M:%SZ), commit \`$(git -C "$root" rev-parse --short=12 HEAD 2>/dev/null || echo unknown)\`"
    echo "- machine: $(nproc) cores, $(awk '/^MemTotal:/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo) GiB; programs: $arch"
    echo "- verdict: $verdict"
    echo
    echo '```'
    cat "$account"
    echo '```'
  } >"$report.tmp" && mv "$report.tmp" "$report"
fi
echo "$out"
exit $status
