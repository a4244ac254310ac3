#!/usr/bin/env bash
# The whole test run: installs what is missing, builds the three configurations
# and runs every test of all three in one CTest run (build/pool): the native
# suites with the sanitizers and fuzzers, the x64 build's Windows suites under
# Wine and the x86 build's under Wine's 32-bit side (its entries named x86.*;
# disabled only where the kernel runs no 32-bit code), side by side in one
# pool of workstation slots sized to this machine (scripts/slots;
# ZANTRO_WORKSTATION_SLOTS overrides it), longest entries first. At the end:
# each failed entry's last words, and per configuration its build time, wall
# time, entry time and counts. Every slot is taken down at the end, also when
# the run is interrupted.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
t0=$(date +%s)

"$root/scripts/setup.sh"

jobs=${JOBS:-$(nproc)}
presets=(native win64 win32)
declare -A took
for preset in "${presets[@]}"; do
  echo "== configure and build: $preset"
  t=$(date +%s)
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  took[build-$preset]=$(( $(date +%s) - t ))
done

# Every slot from a known start, and nothing of them left afterwards.
prefix=$root/build/win64/wineprefix
slots_down() { WINEPREFIX=$prefix "$root/testbed/workstation" down --all >/dev/null 2>&1 || true; }
trap slots_down EXIT
trap 'exit 130' INT TERM HUP
slots_down

# One pool over the three builds: a test file that names them, and the slots.
slots=${ZANTRO_WORKSTATION_SLOTS:-$("$root/scripts/slots")}
[[ $slots =~ ^[1-9][0-9]?$ ]] || { echo "test: bad slot count '$slots'" >&2; exit 2; }
echo "== slots: $slots ($("$root/scripts/slots" --why))"
pool=$root/build/pool
mkdir -p "$pool/Testing/Temporary"
{
  echo "# One CTest run over the three builds (scripts/test.sh)."
  for preset in "${presets[@]}"; do echo "subdirs(\"$root/build/$preset\")"; done
} >"$pool/CTestTestfile.cmake"
{
  printf '{ "version": { "major": 1, "minor": 0 },\n  "local": [ { "workstation": [\n'
  for ((i = 0; i < slots; i++)); do
    printf '    { "id": "%d", "slots": 1 }%s\n' "$i" "$([ $i -lt $((slots - 1)) ] && echo ,)"
  done
  printf '  ] } ]\n}\n'
} >"$pool/workstation-slots.json"
# Longest first from the first run on: the entry times of a recent run stand
# in until this tree has measured its own.
costs=$pool/Testing/Temporary/CTestCostData.txt
[ -s "$costs" ] || cp "$root/tests/entry-times.txt" "$costs"

# Which configuration each entry belongs to, for the figures at the end.
declare -A config_of
for preset in "${presets[@]}"; do
  while read -r name; do config_of[$name]=$preset; done \
    < <(ctest --test-dir "$root/build/$preset" -N | sed -n 's/^ *Test *#[0-9]*: //p')
done

# Places beside the slots for the entries that need none (native suites,
# the installer cases with prefixes of their own).
log=$pool/ctest.log
status=0
# What the machine spends on the run: busy CPU and used memory, sampled
# every 5 s while the pool runs (the whole machine's, other work included).
samples=$pool/machine-samples.txt
: >"$samples"
( while :; do
    read -r _ u n s i w q sq st _ </proc/stat
    m=$(awk '/^MemTotal:/ { t = $2 } /^MemAvailable:/ { a = $2 } END { print t - a }' /proc/meminfo)
    echo "$(date +%s) $((u + n + s + q + sq + st)) $((u + n + s + i + w + q + sq + st)) $m"
    sleep 5
  done >>"$samples" ) &
sampler=$!
set +e
ctest --test-dir "$pool" -j $((slots + 3)) --resource-spec-file "$pool/workstation-slots.json" \
      --output-on-failure 2>&1 \
  | while IFS= read -r line; do printf '%6d %s\n' $(( $(date +%s) - t0 )) "$line"; done | tee "$log"
rc=${PIPESTATUS[0]}
set -e
kill "$sampler" 2>/dev/null || true
wait "$sampler" 2>/dev/null || true
[ "$rc" -eq 0 ] || status=1
t_pool=$(( $(date +%s) - t0 ))

# Per configuration: entries passed and failed, entry time in all, and the
# wall time from the pool's start to the end of its last entry.
declare -A pass fail busy last
first=$(awk '/ Start +[0-9]+: / { print $1; exit }' "$log")
first=${first:-0}
while read -r at name result secs; do
  c=${config_of[$name]:-}
  [ -n "$c" ] || continue
  if [ "$result" = passed ]; then pass[$c]=$(( ${pass[$c]:-0} + 1 )); else fail[$c]=$(( ${fail[$c]:-0} + 1 )); fi
  busy[$c]=$(awk -v a="${busy[$c]:-0}" -v b="$secs" 'BEGIN { printf "%.1f", a + b }')
  last[$c]=$(( at - first ))
done < <(awk '$2 ~ /^[0-9]+\/[0-9]+$/ && $3 == "Test" && $NF == "sec" {
               r = / Passed / ? "passed" : (/Not Run/ ? "notrun" : "failed")
               if (r != "notrun") print $1, $5, r, $(NF - 1) }' "$log")

# The tail of a run is what a reader sees first: for each failed entry, the
# end of its output (a test program's failed checks, a script's last words).
digest() {
  local dir=$pool/Testing/Temporary name
  [ -f "$dir/LastTestsFailed.log" ] && [ -f "$dir/LastTest.log" ] || return 0
  while IFS=: read -r _ name; do
    echo "-- $name"
    awk -v name="$name" '
      $0 ~ "^[0-9]+/[0-9]+ Testing: " name "$" { on = 1; next }
      on && /^<end of output>$/ { exit }
      on && /^Output:$/ { out = 1; next }
      on && out && !/^-+$/ { line[n++] = $0 }
      END {
        # A test program: its failed checks with the lines that follow each;
        # anything else: its last lines.
        for (i = 0; i < n; i++) if (line[i] ~ /: Failure$/) { for (k = i; k < n && k < i + 5; k++) print "   " line[k]; found = 1 }
        if (!found) for (i = (n > 12 ? n - 12 : 0); i < n; i++) print "   " line[i]
      }
    ' "$dir/LastTest.log" | head -n 20
  done <"$dir/LastTestsFailed.log"
}
if [ "$status" -ne 0 ]; then
  echo
  echo "why the failed entries failed:"
  digest
fi

echo
echo "slots: $slots"
echo "wall time and entry time (s):"
total_pass=0; total_fail=0
for preset in "${presets[@]}"; do
  printf '  %-7s build %4d  tests: wall %4d, entry time %5.0f, %d passed, %d failed\n' "$preset" \
    "${took[build-$preset]}" "${last[$preset]:-0}" "${busy[$preset]:-0}" "${pass[$preset]:-0}" "${fail[$preset]:-0}"
  total_pass=$(( total_pass + ${pass[$preset]:-0} )); total_fail=$(( total_fail + ${fail[$preset]:-0} ))
done
printf '  %-7s tests %d, all %d (setup included)\n' pool $(( t_pool - first )) $(( $(date +%s) - t0 ))
# CTest's own count is the one that holds when the two disagree.
line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
if [ -n "$line" ]; then
  total_fail=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  total_pass=$(( $(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line") - total_fail ))
fi
"$root/scripts/test-report" "$root/docs/test-run.md" "$log" "$samples" "$slots" \
  "$(for preset in "${presets[@]}"; do
       printf '%s %d %d %.0f %d %d\n' "$preset" "${took[build-$preset]}" "${last[$preset]:-0}" \
         "${busy[$preset]:-0}" "${pass[$preset]:-0}" "${fail[$preset]:-0}"
     done)" "$(( t_pool - first ))" "$(( $(date +%s) - t0 ))" || echo "test: the run's report could not be written" >&2
echo "figures: docs/test-run.md"
echo "all configurations: $total_pass passed, $total_fail failed"
exit $status
