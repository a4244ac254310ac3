#!/usr/bin/env bash
# testbed/workstation fresh and reset, from the outside: the folder, the four
# "DataPath" values, the simulator's world. Puts back the values it finds.
#   workstation_fresh.sh <path of testbed/workstation>
set -euo pipefail
ws=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=testbed/shell-helpers.sh
. "$root/testbed/shell-helpers.sh"
wine=${WINE:-/usr/lib/wine/wine64}

"$ws" up --config four-drive >/dev/null
eval "$("$ws" env)"
prefix=$(realpath -m "$WINEPREFIX")
data=$prefix/drive_c/Testbed/Data

keys=('Software\Quorvan\Tandemark' 'Software\Quorvan\Burnwell'
      'Software\Wow6432Node\Quorvan\Tandemark' 'Software\Wow6432Node\Quorvan\Burnwell')
# Wine's "reg query" on a busy machine now and then answers nothing, or
# fails, for a value that is there: asked again before it counts as absent
# (a failed query must not end the script under set -e either).
value() {
  local v="" i
  for i in 1 2 3; do
    v=$("$wine" reg query "HKLM\\$1" /v DataPath 2>/dev/null | tr -d '\r' | sed -n 's/^ *DataPath *REG_SZ *//p') || v=""
    [ -n "$v" ] && break
  done
  echo "$v"
}
saved=()
for k in "${keys[@]}"; do saved+=("$(value "$k")"); done

tmp=$(mktemp -d)
restore() {
  {
    printf 'REGEDIT4\r\n\r\n'
    local i s
    for i in "${!keys[@]}"; do
      [ -n "${saved[$i]}" ] || continue
      s=${saved[$i]//\\/\\\\}
      printf '[HKEY_LOCAL_MACHINE\\%s]\r\n"DataPath"="%s"\r\n\r\n' "${keys[$i]//\\/\\\\}" "$s"
    done
  } >"$tmp/restore.reg"
  "$wine" regedit /S "$(winpath "$tmp/restore.reg")" </dev/null >/dev/null 2>&1 || true
  rm -rf "$tmp" "$data/host-fresh-test" "$data/host-reset-test"
}
trap restore EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_values() {
  local k v
  for k in "${keys[@]}"; do
    v=$(value "$k")
    [ "$v" = "$1" ] || fail "$k DataPath is '$v', not '$1'"
  done
}

# A named fresh folder: its Windows and Unix paths, new and empty, all four values at it.
out=$("$ws" fresh host-fresh-test)
[ "$(sed -n 1p <<<"$out")" = 'C:\Testbed\Data\host-fresh-test\' ] || fail "Windows path: $out"
[ "$(sed -n 2p <<<"$out")" = "$data/host-fresh-test/" ] || fail "Unix path: $out"
[ "$(wc -l <<<"$out")" = 2 ] || fail "output: $out"
[ -d "$data/host-fresh-test" ] && [ -z "$(ls -A "$data/host-fresh-test")" ] || fail "folder not new and empty"
expect_values 'C:\Testbed\Data\host-fresh-test\'

# The same name again: the folder comes back empty.
echo left >"$data/host-fresh-test/leftover.txt"
"$ws" fresh host-fresh-test >/dev/null
[ -z "$(ls -A "$data/host-fresh-test")" ] || fail "a used folder was not emptied"

# Names that would leave the data folder are refused, and change nothing.
for bad in '..' '../x' 'a b' 'a\b'; do
  if "$ws" fresh "$bad" >/dev/null 2>&1; then fail "name '$bad' accepted"; fi
done
expect_values 'C:\Testbed\Data\host-fresh-test\'

# Reset: the simulator back at its start (discs, faults), and a fresh folder.
"$ws" ctl load bin1 3 >/dev/null
"$ws" ctl fault mispick 2 >/dev/null
"$ws" reset host-reset-test >/dev/null
[ "$("$ws" ctl count bin1)" = "ok 0" ] || fail "bin 1 not empty after reset"
[ "$("$ws" ctl count bin4)" = "ok 50" ] || fail "bin 4 not full after reset"
[ "$("$ws" ctl where d1)" = "ok bin4" ] || fail "disc numbering not back at d1"
[ "$("$ws" ctl faults)" = "ok" ] || fail "faults still armed after reset"
[ -d "$data/host-reset-test" ] && [ -z "$(ls -A "$data/host-reset-test")" ] || fail "reset folder not new and empty"
expect_values 'C:\Testbed\Data\host-reset-test\'
echo "fresh and reset: ok"
