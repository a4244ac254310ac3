#!/usr/bin/env bash
# The whole test run: installs what is missing, builds the three configurations
# and runs every test (native with the sanitizers and fuzzers, Windows under Wine,
# and the checks of the 32-bit build, which cannot run here). The Windows
# tests run side by side in workstation slots (ZANTRO_WORKSTATION_SLOTS of the
# build, CTest's -j); every slot is taken down at the end, also when the run
# is interrupted.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
t0=$(date +%s)

"$root/scripts/setup.sh"

jobs=${JOBS:-$(nproc)}
declare -A took
for preset in native win64 win32; do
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
slots=$(sed -n 's/^ZANTRO_WORKSTATION_SLOTS:[A-Z]*=//p' "$root/build/win64/CMakeCache.txt")

total_pass=0; total_fail=0; status=0
for preset in native win64 win32; do
  echo "== tests: $preset"
  log=$root/build/$preset/ctest.log
  j=$jobs
  # One place more than slots: an entry that needs no slot (the installer
  # cases bring up their own prefix) runs beside the four, not after them.
  [ "$preset" = win64 ] && j=$(( ${slots:-$jobs} + 1 ))
  t=$(date +%s)
  set +e
  ctest --preset "$preset" -j "$j" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  set -e
  took[test-$preset]=$(( $(date +%s) - t ))
  [ "$rc" -eq 0 ] || status=1
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -n "$line" ]; then
    failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    count=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    total_pass=$((total_pass + count - failed)); total_fail=$((total_fail + failed))
  fi
done

# The tail of a run is what a reader sees first: for each failed entry, the
# end of its output (a test program's failed checks, a script's last words).
digest() {
  local dir=$root/build/$1/Testing/Temporary name
  [ -f "$dir/LastTestsFailed.log" ] && [ -f "$dir/LastTest.log" ] || return 0
  while IFS=: read -r _ name; do
    echo "-- $1: $name"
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
  for preset in native win64 win32; do digest "$preset"; done
fi

echo
echo "wall time (s):"
for preset in native win64 win32; do
  printf '  %-7s build %4d  tests %4d\n' "$preset" "${took[build-$preset]}" "${took[test-$preset]}"
done
printf '  %-7s %d (setup included)\n' all $(( $(date +%s) - t0 ))
echo "all configurations: $total_pass passed, $total_fail failed"
exit $status
