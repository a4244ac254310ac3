#!/usr/bin/env bash
# Runs a test program under Wine (scripts/wine-run, in the test's slot) with
# the Windows folder of the slot's prefix unwritable: the file system's
# immutable attribute on drive_c/windows, which no process may get round (a
# read-only mode bit would not hold for root, under whom Wine may run), so a
# file cannot be created there. The attribute is taken off again however
# the program ends. Exit code 77 (skipped) where the attribute cannot be set.
#   without-windows-folder.sh PROGRAM.exe [ARGS...]
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
prefix=$("$here/scripts/bench" prefix "${WINEPREFIX:-$here/build/win64/wineprefix}")
"$here/scripts/bench" up "$prefix" || exit 1
windows=$prefix/drive_c/windows
if ! command -v chattr >/dev/null || ! chattr +i "$windows" 2>/dev/null; then
  echo "without-windows-folder: cannot make $windows unwritable (chattr +i); skipped"
  exit 77
fi
trap 'chattr -i "$windows"' EXIT
"$here/scripts/wine-run" "$@"
