#!/usr/bin/env bash
# The quick tier (`make check`): installs what is missing, builds the three
# configurations and runs the entries labelled "quick" in one CTest run
# (build/check): every native suite, and the Windows entries that cover the
# exports (the driver frame, the binaries' exports, Zantro_Init, the command
# layout, the x86 calling convention of every export), one print-only job and
# one recording job through the real driver on the simulated workstation,
# side by side in workstation slots (scripts/slots; ZANTRO_WORKSTATION_SLOTS
# overrides it), longest first. The whole suite is `make test`
# (scripts/test.sh; the label "full"). Every slot is taken down at the end,
# also when the run is interrupted. Ends with the wall time and the counts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
t0=$(date +%s)

"$root/scripts/setup.sh"
jobs=${JOBS:-$(nproc)}
presets=(native win64 win32)
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null || cmake --build --preset "$preset" -j "$jobs"
done
t_build=$(( $(date +%s) - t0 ))

prefix=$root/build/win64/wineprefix
slots_down() { WINEPREFIX=$prefix "$root/testbed/workstation" down --all >/dev/null 2>&1 || true; }
trap slots_down EXIT
trap 'exit 130' INT TERM HUP

slots=${ZANTRO_WORKSTATION_SLOTS:-$("$root/scripts/slots")}
[[ $slots =~ ^[1-9][0-9]?$ ]] || { echo "check: bad slot count '$slots'" >&2; exit 2; }
pool=$root/build/check
mkdir -p "$pool/Testing/Temporary"
{
  echo "# The quick tier over the three builds (scripts/check.sh)."
  for preset in "${presets[@]}"; do echo "subdirs(\"$root/build/$preset\")"; done
} >"$pool/CTestTestfile.cmake"
{
  printf '{ "version": { "major": 1, "minor": 0 },\n  "local": [ { "workstation": [\n'
  for ((i = 0; i < slots; i++)); do
    printf '    { "id": "%d", "slots": 1 }%s\n' "$i" "$([ $i -lt $((slots - 1)) ] && echo ,)"
  done
  printf '  ] } ]\n}\n'
} >"$pool/workstation-slots.json"
costs=$pool/Testing/Temporary/CTestCostData.txt
[ -s "$costs" ] || cp "$root/tests/entry-times.txt" "$costs"

status=0
ctest --test-dir "$pool" -L quick -j $((slots + 3)) --resource-spec-file "$pool/workstation-slots.json" \
      --output-on-failure 2>&1 | tee "$pool/ctest.log" || status=1
echo "check: slots $slots, build ${t_build} s, all $(( $(date +%s) - t0 )) s (the whole suite: make test)"
exit $status
