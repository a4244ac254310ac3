#!/usr/bin/env bash
# The whole test run: installs what is missing, builds the three configurations
# and runs every test (native with the sanitizers and fuzzers, Windows under Wine,
# and the checks of the 32-bit build, which cannot run here).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/setup.sh"

jobs=${JOBS:-$(nproc)}
for preset in native win64 win32; do
  echo "== configure and build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

prefix=$root/build/win64/wineprefix
"$root/scripts/bench" up "$prefix"
trap '"$root/scripts/bench" down "$prefix"; "$root/testbed/workstation" down >/dev/null 2>&1 || true' EXIT
eval "$("$root/scripts/bench" env "$prefix")"

total_pass=0; total_fail=0; status=0
for preset in native win64 win32; do
  echo "== tests: $preset"
  log=$root/build/$preset/ctest.log
  set +e
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  set -e
  [ "$rc" -eq 0 ] || status=1
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -n "$line" ]; then
    failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    count=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    total_pass=$((total_pass + count - failed)); total_fail=$((total_fail + failed))
  fi
done

echo
echo "all configurations: $total_pass passed, $total_fail failed"
exit $status
