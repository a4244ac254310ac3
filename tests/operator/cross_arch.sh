#!/usr/bin/env bash
# The operator stays 64-bit and answers the message boxes of a 32-bit
# program: the workstation's run starts the win64 build's operator.exe, which
# starts show_box.exe of the x86 build, presses the button a rule names and
# passes on the program's exit code, which tells the button pressed.
#   cross_arch.sh WORKSTATION SHOW_BOX_EXE
set -euo pipefail
ws=$1 show_box=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# shellcheck source=testbed/shell-helpers.sh
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/testbed/shell-helpers.sh"

fail=0
# Flags, the button the rule presses, the result MessageBoxA gives for it.
while read -r flags button want; do
  caption="Cross $button"
  set +e
  "$ws" run --config four-drive --timeout 60000 --program-only \
    --transcript "$(winpath "$tmp")\\$button.jsonl" \
    --rule "caption=$caption;press=$button" \
    -- "$show_box" "$caption" "A box of a 32-bit program" "$flags"
  rc=$?
  set -e
  if [ "$rc" != "$want" ]; then
    echo "FAIL: '$button' in a box of flags $flags: exit $rc, expected $want" >&2
    fail=1
  elif ! grep -q '"show_box.exe"' "$tmp/$button.jsonl"; then
    echo "FAIL: the transcript does not name show_box.exe as the box's program" >&2
    fail=1
  fi
done <<'CASES'
0x4 No 7
0x4 Yes 6
0x1 Cancel 2
CASES
[ "$fail" = 0 ] && echo "the operator answered every box of the program"
exit $fail
