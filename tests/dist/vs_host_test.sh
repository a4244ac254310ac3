#!/usr/bin/env bash
# vs_host_test.sh VS_HOST_EXE ACCOUNT: the host linked with lld-link against
# Zantro.lib only (vs-host/vs_host.c) runs a print-only job of one copy on
# the simulated workstation (four-drive, from a reset world and a fresh data
# folder), a user confirming the driver's printer choice and its boxes; its
# exit code must be 0 (every export bound, every result as expected), and
# the exact account (testbed/account) of the simulator's discs must find
# one copy of DISC.PRN printed once and lying on the output bin of its input
# bin, every other disc unworked, a clean audit.
set -euo pipefail
exe=$(realpath "${1:?usage: vs_host_test.sh VS_HOST_EXE ACCOUNT}")
account=${2:?usage: vs_host_test.sh VS_HOST_EXE ACCOUNT}
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=testbed/shell-helpers.sh
. "$root/testbed/shell-helpers.sh"
config=four-drive

work=$(mktemp -d "${TMPDIR:-/tmp}/vs-host.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The names the host imports from Zantro.dll are the DLL's exports.
dll=$(dirname "$exe")/Zantro.dll
exports=$(llvm-objdump -p "$dll" | sed -n '/^Export Table:/,/^$/p' | awk '$1 ~ /^[0-9]+$/ && NF == 3 { print $3 }' | sort)
imports=$(llvm-objdump -p "$exe" | awk '/DLL Name:/ { dll = tolower($3); next } dll == "zantro.dll" && NF == 2 && $1 ~ /^[0-9]+$/ { print $2 }' | sort)
if [ "$(wc -l <<<"$exports")" != 13 ] || [ "$imports" != "$exports" ]; then
  echo "FAIL: $(basename "$exe") imports from Zantro.dll: $(echo $imports)"
  echo "      Zantro.dll exports: $(echo $exports)"
  exit 1
fi
echo "imports from Zantro.dll: the 13 names it exports"

"$ws" up --config "$config" >/dev/null
"$ws" reset vs-host >/dev/null

rc=0
"$ws" run --config "$config" \
  --rule "exact-caption=Select a Printer...;press=OK" \
  --rule "exact-caption=Optical Disc Duplicator;msgbox;press=OK" \
  --rule "msgbox;close;after=5000" \
  --rule "exact-caption=Program Error;press=Close" \
  -- "$exe" </dev/null >"$work/host.txt" 2>&1 || rc=$?
tr -d '\r' <"$work/host.txt"
if [ "$rc" != 0 ]; then
  echo "FAIL: $(basename "$exe") exited with $rc, not 0"
  exit 1
fi

# The simulator's own records, judged by the exact account.
world=$work/world
mkdir -p "$world"
lines discs >"$world/discs.txt"
lines audit >"$world/audit.txt"
while read -r id _; do
  echo "disc $id"
  lines disc "$id"
done <"$world/discs.txt" >"$world/histories.txt"
printf 'job vs-host laminate=0\ncopy done=1 doc=DISC.PRN\n' >"$work/jobs.txt"
if ! "$account" "$work/jobs.txt" "$world"; then
  echo "FAIL: the account of the simulator's discs has findings (above)"
  exit 1
fi
echo "vs_host_test: passed"
