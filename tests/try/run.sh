#!/usr/bin/env bash
# `make try` (scripts/try.sh) with the test bed's recording host standing in
# for a host programmer's own program:
#
#   tests/try/run.sh --arch x64|x86 --out DIR
#
# The recording host is copied into a folder of its own without the driver
# beside it (as a host programmer's build is), so it finds Zantro.dll only
# where try.sh puts it. Its script records, prints and laminates one disc
# on unit 0 and rejects the disc loaded into unit 1 unrecorded; two rules
# answer the boxes of its Zantro_Init. The verdict:
#   - try.sh exits 0 and names exactly the two discs the run touched, each
#     with its end (d50 recorded, printed and laminated once on output bin 3,
#     d49 unworked at reject position G) and a history that shows its way,
#     and the audit clean;
#   - the exact account (testbed/account) of the world it saved holds for
#     that job;
#   - the machine's picture was written (no terminal here);
#   - afterwards the driver is gone from the prefix's system folder and no
#     process of the slot is left (the workstation was down before).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
arch=x64 out=
while [ $# -gt 0 ]; do
  case $1 in
    --arch) arch=$2; shift 2;;
    --out) out=$2; shift 2;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2;;
  esac
done
[ -n "$out" ] || { echo "run.sh: --out is needed" >&2; exit 2; }
case $arch in
  x64) build=$root/build/win64; sysdir=system32;;
  x86) build=$root/build/win32; sysdir=syswow64;;
  *) echo "run.sh: --arch is x64 or x86" >&2; exit 2;;
esac
ws=$root/testbed/workstation
base=$(realpath -m "${WINEPREFIX:-$root/build/win64/wineprefix}")
prefix=$("$root/scripts/bench" prefix "$base")
# shellcheck source=tests/support/slot_processes.sh
. "$root/tests/support/slot_processes.sh"
winpath() { echo "Z:$(realpath -m -- "$1" | tr / '\\')"; }

fail=0
check() { if eval "$1"; then :; else echo "FAILED: $2"; fail=1; fi; }

# A known start: the slot down, so that try.sh brings it up and owns it.
"$ws" down >/dev/null 2>&1 || true
"$root/scripts/bench" down "$prefix" >/dev/null 2>&1 || true
left=$(slot_settles 60 0.5)
[ -z "$left" ] || { echo "before the run, processes of $prefix are still there:"; echo "$left"; exit 1; }
placed=$prefix/drive_c/windows/$sysdir/Zantro.dll
[ ! -e "$placed" ] || { echo "before the run, $placed is there already"; exit 1; }

rm -rf "$out"
app=$out/app
mkdir -p "$app"
cp "$build/testbed/host/recording-host.exe" "$app/"
cp "$root/samples/DISC.PRN" "$app/"
label=$(winpath "$app/DISC.PRN")
cat >"$app/job.txt" <<JOB
init full
expect 4
begin 2
move 0 100
move 1 100
wait-move 0 600000
expect 1
record 0
expect 1
print 0 2000 0 "$label" "" 1
expect 1
wait-move 1 600000
expect 1
move 1 300
wait-move 0 900000
expect 1
wait-move 1 900000
expect 1
end
end-lib
JOB

start=$(date +%s)
"$root/scripts/try.sh" --no-build --config four-drive-laminator --speed 10 --every 1 --out "$out/run" \
  --rule "caption=Select a Printer...;press=OK" \
  --rule "text=Be sure that the bins are loaded;press=OK" \
  "$app/recording-host.exe" --log "$(winpath "$out/host.txt")" "$(winpath "$app/job.txt")" >"$out/try.txt" 2>&1
rc=$?
echo "try.sh: exit $rc after $(( $(date +%s) - start )) s"
sed 's/^/  | /' "$out/try.txt"

check '[ "$rc" = 0 ]' "try.sh exits $rc, not 0"
check 'tail -n 1 "$out/host.txt" 2>/dev/null | tr -d "\r" | grep -qx "host: exit 0"' "the recording host did not end its script"
discs=$(sed -n '/^Discs the run touched/,/^Audit/{/^  d[0-9]* /p}' "$out/try.txt")
expected="  d49 place=G recorded=0 printed=0 laminated=0 damaged=0 records=0
  d50 place=bin3 recorded=1 printed=1 laminated=1 damaged=0 records=1"
check '[ "$discs" = "$expected" ]' "the discs the run touched are
$discs
not
$expected"
# Each one's history: taken from bin 4, d50 recorded, printed, laminated.
hist50=$(sed -n '/^  d50 /,/^  d[0-9]* \|^Audit/p' "$out/try.txt")
for word in "created in bin4" "recorded" "printed with" "laminated"; do
  check 'grep -q "$word" <<<"$hist50"' "d50's history has no \"$word\""
done
check 'sed -n "/^Audit/,\$p" "$out/try.txt" | grep -qx "  result=clean"' "the audit is not clean"
printf 'job recording laminate=1\ndisc unit=0 recorded=1 finish=output doc=DISC.PRN\ndisc unit=1 recorded=0 finish=reject\n' \
  >"$out/jobs.txt"
check '"$root/build/native/testbed/account/account" "$out/jobs.txt" "$out/run/world" >"$out/account.txt" 2>&1' \
  "the account of the saved world: $(cat "$out/account.txt" 2>/dev/null)"
check 'grep -q "^AUTOLOADER" "$out/run/machine.txt"' "no picture of the machine in $out/run/machine.txt"

check '[ ! -e "$placed" ]' "the driver is left in $placed"
left=$(slot_settles 50 0.2)
check '[ -z "$left" ]' "after the run, processes of $prefix are still running:
$left"
[ "$fail" = 0 ] && echo "ok: the recording host ran through make try to its exact discs, nothing left"
exit $fail
