#!/usr/bin/env bash
# The setup program under Wine, each case in a Wine prefix of its own that is
# made new for it and removed afterwards:
#
#   installer_test.sh setup BUILD_DIR        silent install, every file, value,
#       folder, shortcut and the uninstall entry; a second install keeps a
#       changed setting; silent uninstall removes all but the data folders;
#       an uninstall through its windows, answered "No" to keeping the
#       settings, removes those too
#   installer_test.sh workstation BUILD_DIR  from the installed places, on the
#       simulated workstation (strict pacing): Tandemark prints two copies
#       through the autoloader, a 64-bit host loads the driver by name and
#       runs a print-only job and a full start; every settings file and log
#       lies in the data folders and nowhere else; after a silent uninstall
#       the host finds no driver
#   installer_test.sh host32 BUILD_DIR       a 32-bit host (the i686 build's
#       recording host) loads the 32-bit driver by name and runs a print-only
#       job; exit code 77 (skipped) when that host is not built or this
#       machine cannot run 32-bit programs
#   installer_test.sh inuse BUILD_DIR        the drivers loaded by hosts
#       (LoadLibrary) and Tandemark running: the setup over an older installation asks for
#       a restart (3010) and the restart (wineboot -r) puts the new driver in;
#       an uninstall with the driver held asks for a restart on its last
#       page, and an install before that restart keeps its driver after it
#   installer_test.sh pending BUILD_DIR      another program's pending
#       operations planted; a setup over a held installation (3010), then
#       the silent uninstall before the restart: only the other program's
#       operations are left, byte for byte, and the restart brings nothing
#       of the installation back
#   installer_test.sh options BUILD_DIR      /D=C:\Other\Folder; a recording
#       application's "DataPath" of Burnwell (both views) and another setup's
#       older driver in System32 with its SharedDLLs reference: the install
#       replaces the older driver, keeps that "DataPath", counts the
#       reference; an older setup does not downgrade the driver; the uninstall
#       keeps the other setup's driver, its folder and its "DataPath"
#
# BUILD_DIR is the win64 build folder (stand-ins, operator, host, demo user).
# The release folder and the setup program come from scripts/dist.sh, run
# first. The setup program of the release is a 32-bit program; where 32-bit
# programs cannot run, the same script is built as a 64-bit setup program and
# that one is tested.
set -euo pipefail

usage="usage: installer_test.sh setup|workstation|host32|inuse|pending|options BUILD_DIR"
mode=${1:?$usage}
build=$(realpath "${2:?$usage}")
root=$(cd "$(dirname "$0")/../.." && pwd)
WINE64=/usr/lib/wine/wine64
WINE32=/usr/lib/wine/wine
ws=$root/testbed/workstation
# shellcheck source=testbed/shell-helpers.sh
. "$root/testbed/shell-helpers.sh"

can_run_32bit() { [ -x "$WINE32" ] && "$WINE32" --version >/dev/null 2>&1; }
host32=$root/build/win32/testbed/host/recording-host.exe
if [ "$mode" = host32 ]; then
  [ -f "$host32" ] || { echo "SKIPPED: no 32-bit recording host at $host32 (build the win32 preset's test bed)"; exit 77; }
  can_run_32bit || { echo "SKIPPED: this machine cannot run 32-bit programs ($WINE32)"; exit 77; }
fi

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
die() { echo "installer_test: $*" >&2; exit 1; }

# ---- The release and the setup program ----------------------------------
version=$(sed -n 's/^project(Zantro VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
utility_version=$(sed -n 's/.*VALUE "FileVersion", "\([0-9.]*\)".*/\1/p' "$root/utility/resources/tandemark.rc" | head -n 1)
work=$build/installer-test/$mode
rm -rf "$work"
mkdir -p "$work/cwd"
stage=$root/build/dist/zantro-$version
setup=$root/build/dist/zantro-$version-setup.exe
# The release is made once, by the case "release" that the others need
# (CTest runs it first); the cases only read it, side by side.
if [ "$mode" = release ]; then
  "$root/scripts/dist.sh" >"$work/dist.log" 2>&1 || { cat "$work/dist.log" >&2; die "make dist failed"; }
  [ -f "$setup" ] || die "make dist made no $setup"
  ok "release $version and its setup program made"
  exit 0
fi
[ -f "$setup" ] || die "no $setup: the case 'release' (scripts/dist.sh) makes it first"

if can_run_32bit; then
  WINE_SETUP=$WINE32
else
  echo "note: this machine cannot run 32-bit programs; testing the 64-bit build of the setup script"
  setup=$work/zantro-$version-setup-x64.exe
  makensis -V1 -NOCD -DTARGET=amd64-unicode "-DVERSION=$version" "-DUTILITY_VERSION=$utility_version" \
    "-DSTAGE=$stage" "-DOUTFILE=$setup" "$root/installer/zantro.nsi" >"$work/makensis.log" 2>&1 \
    || { cat "$work/makensis.log" >&2; die "makensis failed"; }
  WINE_SETUP=$WINE64
fi
makensis_target=()
[ "$WINE_SETUP" = "$WINE32" ] || makensis_target=(-DTARGET=amd64-unicode)

# The setup program of an older release: the same script built with version
# 2.2.7 from a copy of the release folder whose drivers carry that version
# (their version resource patched). Sets $older_setup and $older_stage.
older_version=2.2.7
make_older_setup() {
  older_stage=$work/older/zantro-$older_version
  older_setup=$work/older/zantro-$older_version-setup.exe
  rm -rf "$work/older"
  mkdir -p "$work/older"
  cp -r "$stage" "$older_stage"
  python3 - "$older_stage/x64/Zantro.dll" "$older_stage/x86/Zantro.dll" <<'PY' || die "cannot mark the older drivers"
import struct, sys
old, new = (2, 2, 8, 0), (2, 2, 7, 0)
def packed(v): return struct.pack("<II", (v[0] << 16) | v[1], (v[2] << 16) | v[3])
for path in sys.argv[1:]:
    b = bytearray(open(path, "rb").read())
    at = b.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0 or b[at + 8:at + 16] != packed(old): sys.exit(f"{path}: no version {old}")
    b[at + 8:at + 16] = packed(new)    # file version
    b[at + 16:at + 24] = packed(new)   # product version
    b = b.replace("2.2.8".encode("utf-16-le"), "2.2.7".encode("utf-16-le"))
    open(path, "wb").write(bytes(b))
PY
  makensis -V1 -NOCD "${makensis_target[@]}" "-DVERSION=$older_version" "-DUTILITY_VERSION=$utility_version" \
    "-DSTAGE=$older_stage" "-DOUTFILE=$older_setup" "$root/installer/zantro.nsi" >"$work/older/makensis.log" 2>&1 \
    || { cat "$work/older/makensis.log" >&2; die "makensis failed for the older setup"; }
}

# ---- A prefix of its own --------------------------------------------------
prefix=$work/prefix
export WINEPREFIX=$prefix
# No menu entries of the prefix's shortcuts on this machine's desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export AUTOLOADER_SIM=${AUTOLOADER_SIM:-$root/build/native/testbed/autoloader/autoloader-sim}
export TESTBED_WIN64_DIR=$build
ws_started=0
immutable=
cleanup() {
  cd /
  if [ -n "$immutable" ]; then chattr -i "$immutable" 2>/dev/null || true; fi
  local name
  for name in "${!hold_pids[@]}"; do : >"$work/hold-$name.stop"; wait "${hold_pids[$name]}" 2>/dev/null || true; done
  local pid
  for pid in "${tandemark_pid:-}" "${setup_open_pid:-}"; do
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; fi
  done
  if [ "$ws_started" = 1 ]; then "$ws" down >/dev/null 2>&1 || true; fi
  "$root/scripts/bench" down "$prefix" >/dev/null 2>&1 || true
  rm -rf "$prefix" "$prefix.bench" "$prefix.lock" "$prefix.workstation" "$prefix.workstation.lock"
}
trap cleanup EXIT
cd "$work/cwd"

start_bench() {
  "$root/scripts/bench" up "$prefix" </dev/null >/dev/null
  eval "$("$root/scripts/bench" env "$prefix")"
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

C=$prefix/drive_c
# The program folder (a case may choose another with /D=).
set_instdir() {
  instdir=$1
  inst=$C/$(printf '%s' "${instdir#C:\\}" | tr '\\' /)
}
set_instdir 'C:\Program Files\Zantro'
data=$C/ProgramData/Quorvan
shortcut=$C/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Tandemark.lnk
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zantro'

sys32=$C/windows/system32/Zantro.dll
wow64=$C/windows/syswow64/Zantro.dll
# Installed file (in the program folder, @, or under drive C) and the release
# file it must equal.
installed_files=(
  "@/Tandemark.exe|x64/Tandemark.exe"
  "@/Zantro.dll|x64/Zantro.dll"
  "@/VERSION|VERSION"
  "windows/system32/Zantro.dll|x64/Zantro.dll"
  "windows/syswow64/Zantro.dll|x86/Zantro.dll"
  "@/SDK/include/zantro.h|include/zantro.h"
  "@/SDK/x64/libZantro.dll.a|x64/libZantro.dll.a"
  "@/SDK/x64/zantro.def|x64/zantro.def"
  "@/SDK/x86/libZantro.dll.a|x86/libZantro.dll.a"
  "@/SDK/x86/zantro-x86.def|x86/zantro-x86.def"
  "@/SDK/samples/DISC.PRN|samples/DISC.PRN"
  "@/SDK/samples/DISC.STD|samples/DISC.STD"
)
installed_path() { case $1 in @/*) echo "$inst/${1#@/}";; *) echo "$C/$1";; esac; }

# One registry value (64-bit view unless a third argument says 32), or
# nothing when the key or value is missing. Names may hold backslashes.
# A query that fails without saying that the key or value is missing is
# asked again.
regval() {
  local out rc try
  for try in 1 2 3; do
    rc=0
    out=$("$WINE64" reg query "$1" /v "$2" "/reg:${3:-64}" 2>&1 </dev/null | tr -d '\r') || rc=$?
    if [ "$rc" = 0 ] && [ -n "$out" ]; then
      printf '%s\n' "$out" | awk -v n="$2" '{ sub(/^ +/, ""); if (tolower(substr($0, 1, length(n))) != tolower(n)) next;
        r = substr($0, length(n) + 1); if (match(r, /^ +REG_[A-Z_]+ */)) { print substr(r, RLENGTH + 1); exit } }'
      return 0
    fi
    case $out in *"Unable to find"*) return 0;; esac
    sleep 0.5
  done
  echo "installer_test: reg query $1 /v $2 failed: $out" >&2
}
reg_add() { "$WINE64" reg add "$@" /f </dev/null >/dev/null 2>&1 || die "reg add $*"; }
shared_dlls_key='HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs'
pending_key='HKLM\System\CurrentControlSet\Control\Session Manager'
# The operations waiting for the next restart (PendingFileRenameOperations).
pending() { regval "$pending_key" PendingFileRenameOperations; }
# A simulated restart: Wine's boot does the pending renames and deletes.
restart() {
  "$WINE64" wineboot -r </dev/null >/dev/null 2>&1 || fail "wineboot -r failed"
  "$WINE64" reg query "$pending_key" /v PendingFileRenameOperations </dev/null >/dev/null 2>&1 \
    && fail "operations still pending after the restart: $(pending)"
  return 0
}
# Key path of a host's "DataPath" in a view (64: the native key, 32: Wow6432Node).
datapath_key() {
  if [ "$2" = 64 ]; then echo "HKLM\\Software\\Quorvan\\$1"; else echo "HKLM\\Software\\Wow6432Node\\Quorvan\\$1"; fi
}

# run_setup [--exit CODE] [--setup FILE] [ARGS...]: silent setup, its exit
# code checked (0 unless given).
run_setup() {
  local rc=0 want=0 exe=$setup
  while [ $# -gt 0 ]; do
    case $1 in
      --exit) want=$2; shift 2;;
      --setup) exe=$2; shift 2;;
      *) break;;
    esac
  done
  # A Unix exit status keeps 8 bits of the Windows exit code (3010 would be
  # 194): a batch file runs the setup program and writes its whole code.
  local bat=$work/setup.bat code=$work/setup.exit
  rm -f "$code"
  printf '@"%s" /S' "$(winpath "$exe")" >"$bat"
  printf ' %s' "$@" >>"$bat"
  printf '\r\n@echo %%errorlevel%% >"%s"\r\n' "$(winpath "$code")" >>"$bat"
  "$WINE_SETUP" cmd /c "$(winpath "$bat")" </dev/null >/dev/null 2>&1 || true
  rc=$(tr -d '\r\n ' <"$code" 2>/dev/null || echo "none")
  [ "$rc" = "$want" ] || fail "the setup program ($(basename "$exe") /S $*) exited with $rc, not $want"
}

# setup_through_windows [--exit CODE] [--setup FILE] --rule RULE... [ARGS...]:
# the setup program run without /S, its windows answered by the operator
# with the rules given (transcript: $work/setup.jsonl), its exit code checked
# (0 unless given).
setup_through_windows() {
  local want=0 exe=$setup rules=() opexe ready=$work/operator.ready stop=$work/operator.stop oppid i
  while [ $# -gt 0 ]; do
    case $1 in
      --exit) want=$2; shift 2;;
      --setup) exe=$2; shift 2;;
      --rule) rules+=(--rule "$2"); shift 2;;
      *) break;;
    esac
  done
  opexe=$(find "$build/testbed/operator" -maxdepth 2 -name operator.exe | head -n1)
  [ -n "$opexe" ] || die "operator.exe not built in $build"
  rm -f "$work/setup.jsonl" "$ready" "$stop"
  "$WINE64" "$opexe" --transcript "$(winpath "$work/setup.jsonl")" --timeout 180000 \
    --stop-file "$(winpath "$stop")" --ready-file "$(winpath "$ready")" "${rules[@]}" \
    </dev/null >"$work/operator.out" 2>&1 &
  oppid=$!
  for i in $(seq 1 100); do [ -e "$ready" ] && break; sleep 0.1; done
  [ -e "$ready" ] || fail "the operator did not start"
  local bat=$work/setup.bat code=$work/setup.exit rc
  rm -f "$code"
  printf '@"%s"' "$(winpath "$exe")" >"$bat"
  [ $# -eq 0 ] || printf ' %s' "$@" >>"$bat"
  printf '\r\n@echo %%errorlevel%% >"%s"\r\n' "$(winpath "$code")" >>"$bat"
  # A setup that goes on to its pages instead of ending is given 90 s.
  timeout 90 "$WINE_SETUP" cmd /c "$(winpath "$bat")" </dev/null >/dev/null 2>&1 || true
  : >"$stop"
  wait "$oppid" || fail "the operator failed ($(tail -n 3 "$work/operator.out"))"
  rc=$(tr -d '\r\n ' <"$code" 2>/dev/null || echo "none")
  [ "$rc" = "$want" ] || fail "the setup program ($(basename "$exe") $*) through its windows exited with $rc, not $want"
}

# Running programs holding the installation's files, each by a name of the
# test's, from hold_on NAME KIND PATH until let_go NAME. KIND: "driver64" or
# "driver32", a 64-bit or 32-bit program that loads the driver at PATH with
# LoadLibrary as a host does (a 32-bit program sees SysWOW64 as System32);
# "file", a program holding PATH open (no write or delete sharing).
declare -A hold_pids=()
holder32=$root/build/win32/tests/installer/hold-driver.exe
hold_on() {
  local name=$1 kind=$2 path=$3 ready=$work/hold-$1.ready exe wine=$WINE64 i
  case $kind in
    driver64) exe=$build/tests/installer/hold-driver.exe;;
    driver32) exe=$holder32 wine=$WINE32
      [ -f "$exe" ] || die "no 32-bit driver holder at $exe (build the win32 preset)";;
    file) exe=$build/tests/installer/hold-file.exe;;
    *) die "hold_on: unknown kind $kind";;
  esac
  rm -f "$ready" "$work/hold-$name.stop"
  "$wine" "$exe" "$path" "$(winpath "$ready")" "$(winpath "$work")\\hold-$name.stop" 300000 \
    </dev/null >"$work/hold-$name.out" 2>&1 &
  hold_pids[$name]=$!
  for i in $(seq 1 200); do
    [ -e "$ready" ] && return 0
    kill -0 "${hold_pids[$name]}" 2>/dev/null || break
    sleep 0.1
  done
  die "the program holding $path ($kind) did not start: $(cat "$work/hold-$name.out")"
}
let_go() {
  local name
  for name in "$@"; do
    : >"$work/hold-$name.stop"
    wait "${hold_pids[$name]}" || fail "the program holding $name failed: $(cat "$work/hold-$name.out")"
    unset "hold_pids[$name]"
  done
}

# The installed Tandemark.exe running, as the user started it, from
# tandemark_on until tandemark_off, which closes it as the user does (its
# question "Are you sure that you want to exit Tandemark?" answered Yes by
# the operator that started it).
tandemark_pid=
tandemark_on() {
  local opexe i
  opexe=$(find "$build/testbed/operator" -maxdepth 2 -name operator.exe | head -n1)
  [ -n "$opexe" ] || die "operator.exe not built in $build"
  rm -f "$work/tandemark.jsonl"
  "$WINE64" "$opexe" --transcript "$(winpath "$work/tandemark.jsonl")" --timeout 300000 \
    --rule "msgbox;text=Are you sure that you want to exit Tandemark;press=Yes" \
    -- "$instdir\\Tandemark.exe" </dev/null >"$work/tandemark.out" 2>&1 &
  tandemark_pid=$!
  for i in $(seq 1 300); do
    grep -q '"event":"open".*"caption":"Tandemark".*"image":"Tandemark.exe"' "$work/tandemark.jsonl" 2>/dev/null && return 0
    kill -0 "$tandemark_pid" 2>/dev/null || break
    sleep 0.1
  done
  die "Tandemark did not start: $(cat "$work/tandemark.out")"
}
tandemark_off() {
  "$WINE64" taskkill /im Tandemark.exe </dev/null >/dev/null 2>&1 || true
  wait "$tandemark_pid" || fail "Tandemark did not end when closed: $(tail -n 3 "$work/tandemark.out")"
  tandemark_pid=
}

# run_silent_uninstall [--exit CODE]: the uninstall entry's
# QuietUninstallString run from a batch file, as a deployment script runs it;
# its exit code checked (0 unless given). It returns when the removal is
# done: then the program folder is gone (unless a file in use keeps it until
# the restart, 3010).
run_silent_uninstall() {
  local want=0 quiet bat=$work/uninstall.bat code=$work/uninstall.exit rc
  [ "${1:-}" != --exit ] || want=$2
  quiet=$(regval "$uninstall_key" QuietUninstallString)
  [ -n "$quiet" ] || { fail "no QuietUninstallString"; return; }
  rm -f "$code"
  printf '@%s\r\n@echo %%errorlevel%% >"%s"\r\n' "$quiet" "$(winpath "$code")" >"$bat"
  timeout 120 "$WINE_SETUP" cmd /c "$(winpath "$bat")" </dev/null >/dev/null 2>&1 || true
  rc=$(tr -d '\r\n ' <"$code" 2>/dev/null || echo "none")
  [ "$rc" = "$want" ] || fail "the silent uninstall ($quiet) exited with $rc, not $want"
  [ "$want" != 0 ] || [ ! -e "$inst" ] || fail "the silent uninstall returned before the program folder was removed"
}

# "DataPath" of each host that the installation must show (a case may
# preset another's), and the data folders that must not be there.
declare -A want_datapath=([Tandemark]='C:\ProgramData\Quorvan\Tandemark\' [Burnwell]='C:\ProgramData\Quorvan\Burnwell\')
own_data_folder() { [ "${want_datapath[$1]}" = "C:\\ProgramData\\Quorvan\\$1\\" ]; }

check_installed() {
  local row file src
  for row in "${installed_files[@]}"; do
    file=$(installed_path "${row%%|*}") src=${row##*|}
    if [ ! -f "$file" ]; then fail "missing: ${file#"$C"/}"
    elif ! cmp -s "$file" "$stage/$src"; then fail "${file#"$C"/} is not the release's $src"
    fi
  done
  [ -f "$inst/Uninstall.exe" ] || fail "missing: Uninstall.exe"
  [ -f "$inst/Uninstall.dat" ] || fail "missing: Uninstall.dat (the uninstaller)"
  # The shortcut leads to the installed utility.
  if [ -f "$shortcut" ]; then
    python3 - "$shortcut" "$instdir\\Tandemark.exe" <<'EOF' || fail "the shortcut does not lead to Tandemark.exe"
import sys
b = open(sys.argv[1], "rb").read()
t = sys.argv[2]
sys.exit(0 if t.encode("ascii") in b or t.encode("utf-16-le") in b else 1)
EOF
  else
    fail "no Start-menu shortcut"
  fi
  # The data folders, writable by the users. Wine keeps a folder's access
  # list as its Unix mode: the users' write access shows as the group's.
  local host view want got f
  for host in Tandemark Burnwell; do
    want=${want_datapath[$host]}
    if ! own_data_folder "$host"; then
      [ ! -e "$data/$host" ] || fail "a data folder $host was made beside the one of \"DataPath\" ($want)"
    elif [ ! -d "$data/$host" ]; then fail "no data folder $host"
    else
      # The folder and what is already in it (an earlier installation's).
      while IFS= read -r f; do
        [ "$(( 0$(stat -c %a "$f") & 020 ))" -ne 0 ] || fail "${f#"$data"/}: no write access for the users (mode $(stat -c %a "$f"))"
      done < <(find "$data/$host")
    fi
    for view in 64 32; do
      got=$(regval "$(datapath_key $host $view)" DataPath)
      [ "$got" = "$want" ] || fail "DataPath of $host ($view-bit view) is '$got', not '$want'"
    done
  done
  # The list of installed programs.
  [ "$(regval "$uninstall_key" DisplayName)" = "Zantro $version and Tandemark $utility_version" ] \
    || fail "uninstall entry: DisplayName '$(regval "$uninstall_key" DisplayName)'"
  [ "$(regval "$uninstall_key" UninstallString)" = "\"$instdir\\Uninstall.exe\"" ] \
    || fail "uninstall entry: UninstallString '$(regval "$uninstall_key" UninstallString)'"
  [ "$(regval "$uninstall_key" QuietUninstallString)" = "\"$instdir\\Uninstall.exe\" /S" ] \
    || fail "uninstall entry: QuietUninstallString '$(regval "$uninstall_key" QuietUninstallString)'"
  [ "$(regval "$uninstall_key" InstallLocation)" = "$instdir" ] \
    || fail "uninstall entry: InstallLocation '$(regval "$uninstall_key" InstallLocation)', not '$instdir'"
  local name want
  for row in "DisplayVersion|$version" "Publisher|Quorvan" "DisplayIcon|$instdir\\Tandemark.exe" \
             "NoModify|0x1" "NoRepair|0x1"; do
    name=${row%%|*} want=${row#*|}
    [ "$(regval "$uninstall_key" "$name")" = "$want" ] || fail "uninstall entry: $name '$(regval "$uninstall_key" "$name")', not '$want'"
  done
  # EstimatedSize (KB): the program folder and the system folders' copies.
  local bytes size
  bytes=$(( $(find "$inst" -type f -printf '%s+' 2>/dev/null)0 + $(stat -c %s "$sys32" 2>/dev/null || echo 0) + $(stat -c %s "$wow64" 2>/dev/null || echo 0) ))
  size=$(( $(regval "$uninstall_key" EstimatedSize) ))
  [ $(( size * 1024 )) -gt $(( bytes - 16384 )) ] && [ $(( size * 1024 )) -lt $(( bytes + 16384 )) ] \
    || fail "uninstall entry: EstimatedSize $size KB for $bytes bytes installed"
}

# Everything of the installation gone; the data folders as the caller says.
# KEEP_SYSTEM_DRIVERS=1: the system folders' drivers are other installations'
# too and stay.
check_removed() {
  local keep_data=$1 row file host view want
  for row in "${installed_files[@]}"; do
    file=$(installed_path "${row%%|*}")
    [ "${KEEP_SYSTEM_DRIVERS:-0}" = 1 ] && { [ "$file" = "$sys32" ] || [ "$file" = "$wow64" ]; } && continue
    [ ! -e "$file" ] || fail "left behind: ${file#"$C"/}"
  done
  [ ! -e "$inst" ] || fail "left behind: the program folder ($(cd "$inst" && find . | tr '\n' ' '))"
  [ ! -e "$shortcut" ] || fail "left behind: the shortcut"
  for host in Tandemark Burnwell; do
    want=
    own_data_folder "$host" || want=${want_datapath[$host]}
    for view in 64 32; do
      [ "$(regval "$(datapath_key $host $view)" DataPath)" = "$want" ] \
        || fail "DataPath of $host ($view-bit) after the uninstall is '$(regval "$(datapath_key $host $view)" DataPath)', not '$want'"
    done
    if ! own_data_folder "$host"; then
      [ ! -e "$data/$host" ] || fail "the uninstall left a data folder $host"
    elif [ "$keep_data" = keep ]; then
      [ -d "$data/$host" ] || fail "the data folder $host was removed"
    else
      [ ! -e "$data/$host" ] || fail "the data folder $host was kept"
    fi
  done
  [ -z "$(regval "$uninstall_key" DisplayName)" ] || fail "left behind: the uninstall entry"
}

# The uninstaller run through its windows by the operator: Uninstall on its
# first page, ANSWER (Yes or No) to the question whether to keep the
# settings, and Finish on its last page, which must show FINISH_TEXT.
# FOLDER "keep-folder": files in use keep the program folder until the
# restart.
uninstall_through_windows() {
  local answer=$1 finish=$2 folder=${3:-} opexe transcript stop ready i
  opexe=$(find "$build/testbed/operator" -maxdepth 2 -name operator.exe | head -n1)
  [ -n "$opexe" ] || die "operator.exe not built in $build"
  transcript=$work/uninstall.jsonl stop=$work/operator.stop ready=$work/operator.ready
  rm -f "$transcript" "$stop" "$ready"
  # The operator watches every window of the prefix: the uninstaller goes on
  # in a copy of itself in the temporary folder. Its last page may show its
  # text a moment before "Finish" is enabled: a second rule presses again.
  "$WINE64" "$opexe" --transcript "$(winpath "$transcript")" --timeout 180000 \
    --stop-file "$(winpath "$stop")" --ready-file "$(winpath "$ready")" \
    --rule "msgbox;text=Keep the settings files and debug logs;press=$answer" \
    --rule "caption=Uninstall;text=$finish;press=Finish" \
    --rule "caption=Uninstall;text=$finish;press=Finish;name=finish-again" \
    --rule "caption=Uninstall;press=Uninstall" \
    </dev/null >"$work/operator.out" 2>&1 &
  local oppid=$!
  for i in $(seq 1 100); do [ -e "$ready" ] && break; sleep 0.1; done
  [ -e "$ready" ] || fail "the operator did not start"
  "$WINE64" "$inst/Uninstall.exe" </dev/null >/dev/null 2>&1 || true
  # Done when the uninstaller's window has been closed with "Finish".
  for i in $(seq 1 240); do
    grep -q '"button":"&Finish"' "$transcript" 2>/dev/null && { [ "$folder" = keep-folder ] || [ ! -e "$inst" ]; } && break
    sleep 0.5
  done
  : >"$stop"
  wait "$oppid" || fail "the operator failed ($(tail -n 3 "$work/operator.out"))"
  grep -q '"msgbox":true,.*"text":"Keep the settings files and debug logs of Tandemark and the recording hosts?' \
    "$transcript" || fail "the question about the settings was not seen on the screen"
  grep -q "\"button\":\"&$answer\"" "$transcript" || fail "the question was not answered $answer"
  grep -qE "\"event\":\"(open|change)\".*$finish" "$transcript" || fail "the last page did not say '$finish'"
  grep -q '"button":"&Finish"' "$transcript" || fail "the uninstaller did not finish (no Finish)"
}

# ---- setup ----------------------------------------------------------------
# The setup program open at its first page, started by the user, from
# setup_open until setup_close, which closes it as the user does (its
# question whether to quit answered Yes by the operator that started it).
setup_open_pid=
setup_open() {
  local opexe i
  opexe=$(find "$build/testbed/operator" -maxdepth 2 -name operator.exe | head -n1)
  [ -n "$opexe" ] || die "operator.exe not built in $build"
  rm -f "$work/open-setup.jsonl"
  "$WINE64" "$opexe" --transcript "$(winpath "$work/open-setup.jsonl")" --timeout 300000 \
    --rule "msgbox;text=Are you sure you want to quit;press=Yes" \
    -- "$(winpath "$setup")" </dev/null >"$work/open-setup.out" 2>&1 &
  setup_open_pid=$!
  for i in $(seq 1 300); do
    grep -q "\"event\":\"open\".*\"caption\":\"Zantro $version Setup" "$work/open-setup.jsonl" 2>/dev/null && return 0
    kill -0 "$setup_open_pid" 2>/dev/null || break
    sleep 0.1
  done
  die "the setup program did not open its first page: $(cat "$work/open-setup.out")"
}
setup_close() {
  "$WINE64" taskkill /im "$(basename "$setup")" </dev/null >/dev/null 2>&1 || true
  local i
  for i in $(seq 1 300); do kill -0 "$setup_open_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$setup_open_pid" 2>/dev/null && fail "the open setup program did not end when closed"
  wait "$setup_open_pid" 2>/dev/null || true
  setup_open_pid=
}

case_setup() {
  start_bench
  echo "== silent install into a fresh prefix"
  [ ! -e "$C/windows/system32/Zantro.dll" ] || die "the prefix is not fresh"
  run_setup
  check_installed

  echo "== a second install keeps a changed setting"
  printf '[PORTS]\r\nUseRobotics=1\r\nPrinter=Tavlo Imager Elite\r\n' >"$data/Tandemark/TANDEMARK.INI"
  printf '[PORTS]\r\nCom=COM3\r\n' >"$data/Burnwell/ZANTRO_ZX.INI"
  cp "$data/Tandemark/TANDEMARK.INI" "$data/Burnwell/ZANTRO_ZX.INI" "$work/"
  run_setup
  check_installed
  cmp -s "$data/Tandemark/TANDEMARK.INI" "$work/TANDEMARK.INI" || fail "the second install changed TANDEMARK.INI"
  cmp -s "$data/Burnwell/ZANTRO_ZX.INI" "$work/ZANTRO_ZX.INI" || fail "the second install changed ZANTRO_ZX.INI"

  echo "== one script, the quiet uninstall and then the setup: the setup runs when the removal is done"
  local bat=$work/reinstall.bat rc_uninstall rc_setup
  rm -f "$work/reinstall-uninstall.exit" "$work/reinstall-setup.exit"
  printf '@%s\r\n@echo %%errorlevel%% >"%s"\r\n@"%s" /S\r\n@echo %%errorlevel%% >"%s"\r\n' \
    "$(regval "$uninstall_key" QuietUninstallString)" "$(winpath "$work/reinstall-uninstall.exit")" \
    "$(winpath "$setup")" "$(winpath "$work/reinstall-setup.exit")" >"$bat"
  timeout 180 "$WINE_SETUP" cmd /c "$(winpath "$bat")" </dev/null >/dev/null 2>&1 || true
  rc_uninstall=$(tr -d '\r\n ' <"$work/reinstall-uninstall.exit" 2>/dev/null || echo none)
  rc_setup=$(tr -d '\r\n ' <"$work/reinstall-setup.exit" 2>/dev/null || echo none)
  [ "$rc_uninstall" = 0 ] && [ "$rc_setup" = 0 ] \
    || fail "uninstall, then install: the uninstall exited with $rc_uninstall, the setup with $rc_setup (both must be 0)"
  check_installed
  cmp -s "$data/Tandemark/TANDEMARK.INI" "$work/TANDEMARK.INI" || fail "uninstall, then install changed TANDEMARK.INI"

  echo "== while a setup is open, another setup and the uninstaller stop (exit code 1618)"
  setup_open
  run_setup --exit 1618
  run_silent_uninstall --exit 1618
  check_installed
  setup_through_windows --exit 1618 --rule "msgbox;text=Another setup or uninstall of Zantro is running.;press=OK"
  grep -q '"msgbox":true,.*"text":"Another setup or uninstall of Zantro is running\..*Wait until it has finished, then try again\."' \
    "$work/setup.jsonl" || fail "the second setup's message about the running one was not seen on the screen"
  setup_close
  check_installed

  echo "== rights that cannot be given stop the setup (exit code 2), silently and with a message"
  # A settings file whose rights cannot be changed: without the users' write
  # access and immutable, so that Wine's change of its access list (kept as
  # its Unix mode) fails.
  chmod 644 "$data/Tandemark/TANDEMARK.INI"
  if chattr +i "$data/Tandemark/TANDEMARK.INI" 2>/dev/null; then
    immutable=$data/Tandemark/TANDEMARK.INI
    run_setup --exit 2
    setup_through_windows --exit 2 --rule "msgbox;text=Could not give the users write access to;press=OK" \
      --rule "caption=Zantro $version Setup;text=Choose Install Location;press=Install" \
      --rule "caption=Zantro $version Setup;text=Installation Aborted;press=Cancel" \
      --rule "caption=Zantro $version Setup;text=Installation Aborted;press=Next >" \
      --rule "msgbox;text=Are you sure you want to quit;press=Yes" \
      --rule "caption=Zantro $version Setup;text=Completing;press=Finish"
    grep -qF '"msgbox":true,' "$work/setup.jsonl" \
      && grep -qF 'Could not give the users write access to C:\\ProgramData\\Quorvan\\Tandemark\\TANDEMARK.INI.' "$work/setup.jsonl" \
      || fail "the message about the users' write access to TANDEMARK.INI was not seen on the screen"
    chattr -i "$immutable"
    immutable=
    run_setup
    check_installed
  else
    echo "note: no immutable files here (chattr): the failure to give rights is not tried"
  fi

  echo "== silent uninstall keeps the data folders"
  run_silent_uninstall
  check_removed keep
  cmp -s "$data/Tandemark/TANDEMARK.INI" "$work/TANDEMARK.INI" || fail "the uninstall lost TANDEMARK.INI"
  cmp -s "$data/Burnwell/ZANTRO_ZX.INI" "$work/ZANTRO_ZX.INI" || fail "the uninstall lost ZANTRO_ZX.INI"

  echo "== install again, then uninstall through its windows, not keeping the settings"
  run_setup
  check_installed
  cmp -s "$data/Tandemark/TANDEMARK.INI" "$work/TANDEMARK.INI" || fail "reinstalling changed TANDEMARK.INI"
  uninstall_through_windows No "has been uninstalled from your computer"
  check_removed remove
  [ ! -e "$data" ] || fail "left behind: $data"
}

# ---- workstation and host32 ----------------------------------------------
# The simulated workstation in this prefix, with the driver installed. The
# workstation's own "DataPath" values go first: a machine where nothing set
# them yet, so that the setup program makes its own (it keeps any there).
up_and_install() {
  "$ws" up --config four-drive-laminator >/dev/null
  ws_started=1
  start_bench
  local view
  for view in 64 32; do
    "$WINE64" reg delete 'HKLM\Software\Quorvan' /f "/reg:$view" </dev/null >/dev/null 2>&1 || true
  done
  ctl set strict-pacing 1 >/dev/null
  # Nothing here measures device time: the mechanics run faster (the
  # driver's own waits stay as they are).
  ctl set speed 4 >/dev/null
  [ ! -e "$C/windows/system32/Zantro.dll" ] || die "the prefix is not fresh"
  run_setup
  check_installed
}

# Discs printed (each once, on an output bin) and a clean audit.
check_discs() {
  local want=$1 printed
  printed=$(lines discs | grep -c ' printed=1 ' || true)
  [ "$printed" -eq "$want" ] || fail "$printed discs printed, not $want"
  ! lines discs | grep -E ' printed=[1-9]' | grep -vqE 'place=bin[1-5] ' || fail "a printed disc is not on an output bin"
  ! lines discs | grep -qE ' printed=([2-9]|[1-9][0-9])' || fail "a disc was printed more than once"
  lines audit | grep -qx 'result=clean' || fail "the audit is not clean: $(lines audit | tr '\n' ' ')"
}

# A recording host copied alone into C:\Hosts\NAME, so that it loads the
# driver by name from where the setup program put it.
place_host() {
  mkdir -p "$C/Hosts/$2"
  cp "$1" "$C/Hosts/$2/recording-host.exe"
  echo "C:\\Hosts\\$2\\recording-host.exe"
}

# A user who confirms the driver's printer choice and information boxes.
host_run() {
  local exe=$1 log=$2; shift 2
  "$ws" run --config four-drive-laminator --transcript "$(winpath "$log").jsonl" \
    --rule "exact-caption=Select a Printer...;press=OK" \
    --rule "exact-caption=Optical Disc Duplicator;msgbox;press=OK" \
    --rule "msgbox;close;after=5000" \
    -- "$exe" --timeout 600000 "$@" </dev/null >"$log" 2>&1
}

print_only_job() {
  local exe=$1 log=$2 rc=0 prn
  # A quoted word of the host's script takes "\\" for a backslash.
  prn=$(printf '%s' "$instdir\\SDK\\samples\\DISC.PRN" | sed 's/\\/\\\\/g')
  host_run "$exe" "$log" -e "init print-only" -e "expect 99" -e "begin 1" -e "expect 1" \
    -e "print 0 1000 0 \"$prn\" \"Tavlo Imager Elite\" 0" -e "expect 1" \
    -e "wait-print 120000" -e "expect 1" -e "end" -e "expect 1" -e "end-lib" || rc=$?
  [ "$rc" = 0 ] || fail "the print-only job of $exe exited with $rc: $(tail -n 3 "$log" | tr '\r\n' '  ')"
}

# The settings files and logs are in the data folders, and nowhere else.
check_data_files() {
  local host name f
  for f in "$@"; do
    [ -s "$data/$f" ] || fail "no $f in the data folders"
  done
  while IFS= read -r f; do
    case $f in "$data"/*) ;; *) fail "a settings file or log outside the data folders: $f";; esac
  done < <(find "$C" "$work/cwd" \( -iname 'ZANTRO_ZX.INI' -o -iname 'Zantro_ZX.dbg*' -o -iname 'TANDEMARK.INI' \
             -o -iname 'Tandemark.dbg' \) 2>/dev/null)
  for host in Tandemark Burnwell; do
    name="Zantro_b.ini path: C:\\ProgramData\\Quorvan\\$host\\ZANTRO_ZX.INI"
    [ ! -f "$data/$host/Zantro_ZX.dbg" ] || grep -qF "$name" "$data/$host/Zantro_ZX.dbg" \
      || fail "the driver's log in $host does not name its settings file there"
  done
}

case_workstation() {
  up_and_install

  echo "== Tandemark from the program folder prints two copies through the autoloader, laminated"
  local pics=$work/pictures rc=0
  mkdir -p "$pics"
  "$ws" run --config four-drive-laminator -- "$build/testbed/demo/demo-utility.exe" "$instdir\\Tandemark.exe" \
    "$instdir\\SDK\\samples\\DISC.PRN" 2 1 "$(winpath "$pics")" </dev/null >"$work/job1.txt" 2>&1 || rc=$?
  [ "$rc" = 0 ] || fail "the utility's job exited with $rc: $(tail -n 3 "$work/job1.txt" | tr '\r\n' '  ')"
  check_discs 2

  echo "== a 64-bit host loads the installed driver by name: a print-only job"
  local host
  host=$(place_host "$build/testbed/host/recording-host.exe" x64)
  print_only_job "$host" "$work/host64.txt"
  check_discs 3

  echo "== the same host as the recording host: a full start in its own data folder"
  local serials i
  mapfile -t serials < <(lines world | sed -n 's/^recorder [A-D] .* serial=\([^ ]*\).*/\1/p')
  {
    printf '[PORTS]\r\nCom=COM1\r\nPrinter=Tavlo Imager Elite\r\nLaminate Disc=0\r\n'
    for i in 1 2 3 4; do printf 'Drive%dSerial=%s\r\n' "$i" "${serials[$((i - 1))]}"; done
  } >"$data/Burnwell/ZANTRO_ZX.INI"
  rc=0
  host_run "$host" "$work/host64-full.txt" -e "init full" -e "expect 4" -e "end-lib" || rc=$?
  [ "$rc" = 0 ] || fail "the full start exited with $rc: $(tail -n 3 "$work/host64-full.txt" | tr '\r\n' '  ')"
  lines audit | grep -qx 'result=clean' || fail "the audit is not clean after the full start"

  # (The utility writes its own log only for direct prints.)
  check_data_files Tandemark/TANDEMARK.INI Tandemark/ZANTRO_ZX.INI \
    Tandemark/Zantro_ZX.dbg Burnwell/ZANTRO_ZX.INI Burnwell/Zantro_ZX.dbg

  echo "== silent uninstall: the host finds no driver, the data stays"
  run_silent_uninstall
  check_removed keep
  rc=0
  "$ws" run --config four-drive-laminator -- "$host" -e "init print-only" </dev/null >"$work/host64-after.txt" 2>&1 || rc=$?
  [ "$rc" = 2 ] || fail "after the uninstall the host's start gave $rc, not 2 (no driver)"
  [ -s "$data/Tandemark/Zantro_ZX.dbg" ] && [ -s "$data/Burnwell/Zantro_ZX.dbg" ] || fail "the uninstall lost the logs"
}

case_host32() {
  up_and_install
  echo "== a 32-bit host loads the installed 32-bit driver by name: a print-only job"
  local host
  host=$(place_host "$host32" x86)
  print_only_job "$host" "$work/host32.txt"
  check_discs 1
  check_data_files Tandemark/ZANTRO_ZX.INI Tandemark/Zantro_ZX.dbg
  run_silent_uninstall
  check_removed keep
}

# ---- inuse -----------------------------------------------------------------
# The system folders' driver as Windows names it (not the Unix path); a
# 32-bit program names the SysWOW64 one the same way.
sys32_win='C:\windows\system32\Zantro.dll'
wow64_win='C:\windows\syswow64\Zantro.dll'
pending_mentions() { pending | grep -qiF "$1"; }

# The drivers held as hosts hold them (a 64-bit and a 32-bit program loading
# the system folders' copy by the name they see), and Tandemark running.
hold_installation() {
  hold_on sys32 driver64 "$sys32_win"
  if [ "$WINE_SETUP" = "$WINE32" ]; then hold_on wow64 driver32 "$sys32_win"; fi
  tandemark_on
}
let_go_installation() {
  tandemark_off
  let_go sys32
  if [ "$WINE_SETUP" = "$WINE32" ]; then let_go wow64; fi
}
# What a held installation leaves for the restart: the replacement of every
# held file ("replacement"), or ("removal") every held file gone (moved
# aside, as a loaded image can be renamed) or its removal pending, and
# something pending.
check_pending_installation() {
  local what=$1 row name file
  for row in "system32\\Zantro.dll|$sys32" "syswow64\\Zantro.dll|$wow64" \
             "Zantro\\Tandemark.exe|$inst/Tandemark.exe" "Zantro\\Zantro.dll|$inst/Zantro.dll"; do
    name=${row%%|*} file=${row#*|}
    [ "$WINE_SETUP" = "$WINE32" ] || [ "$file" != "$wow64" ] || continue
    if [ "$what" = removal ] && [ ! -e "$file" ]; then continue; fi
    pending_mentions "$name" || fail "no $what of $name (in use) waits for the restart: '$(pending)'"
  done
  [ -n "$(pending)" ] || fail "nothing waits for the restart after the $what of files in use"
}
# No temporary file of a replacement left where the files were.
check_no_temporary_files() {
  local d
  for d in "$C/windows/system32" "$C/windows/syswow64" "$inst"; do
    [ -d "$d" ] || continue
    find "$d" -maxdepth 1 -iname 'ns*.tmp' | grep -q . && fail "temporary files left in ${d#"$C"/}"
  done
  return 0
}

case_inuse() {
  start_bench
  make_older_setup
  echo "== an older release installed, its drivers loaded by hosts and Tandemark running: the setup asks for a restart"
  [ ! -e "$sys32" ] || die "the prefix is not fresh"
  run_setup --setup "$older_setup"
  cmp -s "$sys32" "$older_stage/x64/Zantro.dll" || fail "the older setup did not install its driver"
  hold_installation
  run_setup --exit 3010
  cmp -s "$sys32" "$older_stage/x64/Zantro.dll" || fail "the System32 driver in use changed before the restart"
  [ "$WINE_SETUP" != "$WINE32" ] || cmp -s "$wow64" "$older_stage/x86/Zantro.dll" \
    || fail "the SysWOW64 driver in use changed before the restart"
  cmp -s "$inst/Zantro.dll" "$older_stage/x64/Zantro.dll" || fail "the utility's driver in use changed before the restart"
  check_pending_installation replacement
  let_go_installation
  echo "== after the restart the new files are in place"
  restart
  check_installed
  check_no_temporary_files

  echo "== an uninstall with the drivers loaded and Tandemark running asks for a restart on its last page"
  hold_installation
  uninstall_through_windows Yes "must be restarted in order to complete the uninstallation" keep-folder
  check_pending_installation removal
  let_go_installation
  echo "== installed again before the restart: after the restart its files are there"
  run_setup
  restart
  check_installed
  check_no_temporary_files

  echo "== a file that cannot be written stops the setup (exit code 2); the installation stays removable"
  hold_on header file "$instdir\\SDK\\include\\zantro.h"
  run_setup --exit 2
  let_go header
  [ "$(regval "$uninstall_key" UninstallString)" = "\"$instdir\\Uninstall.exe\"" ] || fail "no uninstall entry after the stopped setup"
  echo "== the quiet uninstall with the driver loaded returns 3010 when it is done"
  hold_on sys32 driver64 "$sys32_win"
  run_silent_uninstall --exit 3010
  check_pending_installation removal
  let_go sys32
  restart
  check_removed keep
}

# ---- pending ---------------------------------------------------------------
# Another program's operations for the next restart, planted before the
# installation: a replacement of C:\Other\app.dll and a delete of
# C:\Other\stale.log, with their files.
other_pending=('\??\C:\Other\app.new' '!\??\C:\Other\app.dll' '\??\C:\Other\stale.log' '')
plant_other_pending() {
  mkdir -p "$C/Other"
  printf 'new' >"$C/Other/app.new"
  printf 'old' >"$C/Other/app.dll"
  printf 'log' >"$C/Other/stale.log"
  python3 - "$work/other-pending.reg" "${other_pending[@]}" <<'PY' || die "cannot write the planted pending operations"
import sys
data = "".join(s + "\0" for s in sys.argv[2:]) + "\0"
b = data.encode("utf-16-le")
hexes = ",".join(f"{x:02x}" for x in b)
with open(sys.argv[1], "w", encoding="utf-16") as f:
    f.write("Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Session Manager]\r\n"
            f"\"PendingFileRenameOperations\"=hex(7):{hexes}\r\n")
PY
  "$WINE64" reg import "$(winpath "$work/other-pending.reg")" /reg:64 </dev/null >/dev/null 2>&1 || die "reg import of the planted pending operations failed"
  check_other_pending "as planted"
}
# PendingFileRenameOperations as its bytes: the other program's pairs first,
# in their order and byte for byte, and no pair naming a file of the
# installation (the system folders' driver, the program folder).
check_other_pending() {
  local when=$1 out
  rm -f "$work/session.reg"
  "$WINE64" reg export "$pending_key" "$(winpath "$work/session.reg")" /reg:64 /y </dev/null >/dev/null 2>&1 \
    || { fail "reg export of the session manager failed"; return; }
  out=$(python3 - "$work/session.reg" "$instdir" "${other_pending[@]}" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-16").read().replace("\\\r\n", "").replace("\\\n", "")
m = re.search(r'^"PendingFileRenameOperations"=hex\(7\):([0-9a-f,\s]*)$', text, re.M | re.I)
if not m:
    sys.exit("no PendingFileRenameOperations")
raw = bytes(int(x, 16) for x in re.findall(r"[0-9a-f]{2}", m.group(1), re.I))
want = "".join(s + "\0" for s in sys.argv[3:]).encode("utf-16-le")
strings = raw.decode("utf-16-le").split("\0")
while strings and strings[-1] == "":
    strings.pop()
if len(strings) % 2:
    strings.append("")
pairs = [(strings[i], strings[i + 1]) for i in range(0, len(strings), 2)]
ours = ("\\system32\\zantro.dll", "\\syswow64\\zantro.dll")
inst = sys.argv[2].lower()
bad = [p for p in pairs if any(x.lower().endswith(ours) or inst in x.lower() for x in p)]
other = b"".join((a + "\0" + b + "\0").encode("utf-16-le") for a, b in pairs if (a, b) not in bad)
if bad:
    print("operations on the installation's files: " + "; ".join(f"{a} -> {b}" for a, b in bad))
if not other.startswith(want):
    print(f"the other program's operations are not as planted, byte for byte: {other!r}")
PY
) || { fail "PendingFileRenameOperations $when: $out"; return; }
  [ -z "$out" ] || fail "PendingFileRenameOperations $when: $out"
}

case_pending() {
  start_bench
  make_older_setup
  plant_other_pending
  echo "== over an older installation, its drivers loaded by hosts and Tandemark running: the setup asks for a restart"
  run_setup --setup "$older_setup"
  hold_installation
  run_setup --exit 3010
  check_pending_installation replacement
  let_go_installation
  echo "== uninstalled before the restart: only the other program's pending operations are left"
  run_silent_uninstall
  check_other_pending "after the uninstall"
  echo "== after the restart nothing of the installation is back; the other program's operations were done"
  restart
  check_removed keep
  check_no_temporary_files
  [ "$(cat "$C/Other/app.dll" 2>/dev/null)" = new ] || fail "the other program's replacement of C:\\Other\\app.dll was not done"
  [ ! -e "$C/Other/app.new" ] && [ ! -e "$C/Other/stale.log" ] || fail "the other program's pending operations left their files"
}

# ---- options ---------------------------------------------------------------
# check_shared_counts WHEN NAME|VIEW|COUNT...: the SharedDLLs value NAME in
# the registry view VIEW (64 or 32) is COUNT (empty: no value).
check_shared_counts() {
  local when=$1 row name view want got; shift
  for row in "$@"; do
    IFS='|' read -r name view want <<<"$row"
    got=$(regval "$shared_dlls_key" "$name" "$view")
    [ "$got" = "$want" ] || fail "SharedDLLs $when: '$name' in the $view-bit view is '$got', not '${want:-no value}'"
  done
}

case_options() {
  start_bench
  make_older_setup
  # A recording application set "DataPath" of Burnwell in both views, with
  # its settings in that folder; another setup installed an older driver in
  # System32 and counts a reference on it.
  local recorder='C:\Recorder\Data\' view
  mkdir -p "$C/Recorder/Data"
  printf '[PORTS]\r\nCom=COM2\r\nDrive1Serial=R-1001\r\nPrinter=Tavlo Imager Elite\r\n' >"$C/Recorder/Data/ZANTRO_ZX.INI"
  cp "$C/Recorder/Data/ZANTRO_ZX.INI" "$work/recorder.ini"
  for view in 64 32; do
    reg_add 'HKLM\Software\Quorvan\Burnwell' /v DataPath /t REG_SZ /d "$recorder" "/reg:$view"
  done
  want_datapath[Burnwell]=$recorder
  cp "$older_stage/x64/Zantro.dll" "$sys32"
  reg_add "$shared_dlls_key" /v "$sys32_win" /t REG_DWORD /d 1 /reg:64
  # A recording application's 32-bit setup installs the older x86 driver as
  # 32-bit setups do (other_setup.nsi): where it sees the system folder,
  # counted where it sees SharedDLLs.
  if [ "$WINE_SETUP" = "$WINE32" ]; then
    makensis -V1 -NOCD "-DDRIVER=$older_stage/x86/Zantro.dll" "-DOUTFILE=$work/other-setup.exe" \
      "$root/tests/installer/other_setup.nsi" >"$work/other-makensis.log" 2>&1 \
      || { cat "$work/other-makensis.log" >&2; die "makensis failed for the other setup"; }
    run_setup --setup "$work/other-setup.exe"
    cmp -s "$wow64" "$older_stage/x86/Zantro.dll" || fail "the other 32-bit setup did not put its driver into SysWOW64"
  else
    cp "$older_stage/x86/Zantro.dll" "$wow64"
    reg_add "$shared_dlls_key" /v "$sys32_win" /t REG_DWORD /d 1 /reg:32
  fi
  echo "== what the other 32-bit setup counted: its x86 driver as $sys32_win in the 32-bit view"
  check_shared_counts "after the other setups" "$sys32_win|64|0x1" "$sys32_win|32|0x1" "$wow64_win|64|" "$wow64_win|32|"

  echo "== /D=C:\\Other\\Folder: installed there, the recording application's DataPath kept, the older driver replaced"
  set_instdir 'C:\Other\Folder'
  run_setup '/D=C:\Other\Folder'
  check_installed
  [ ! -e "$C/Program Files/Zantro" ] || fail "files in the default program folder despite /D"
  cmp -s "$C/Recorder/Data/ZANTRO_ZX.INI" "$work/recorder.ini" || fail "the install changed the recording application's settings"
  check_shared_counts "after the install" "$sys32_win|64|0x2" "$sys32_win|32|0x2" "$wow64_win|64|" "$wow64_win|32|"
  cmp -s "$wow64" "$stage/x86/Zantro.dll" || fail "the install did not replace the other setup's older x86 driver"

  echo "== installed again over a count of the x86 driver as an earlier build wrote it (64-bit view, SysWOW64 name): the reference moves"
  reg_add "$shared_dlls_key" /v "$sys32_win" /t REG_DWORD /d 1 /reg:32
  reg_add "$shared_dlls_key" /v "$wow64_win" /t REG_DWORD /d 1 /reg:64
  run_setup '/D=C:\Other\Folder'
  check_shared_counts "after the install over the earlier count" "$sys32_win|64|0x2" "$sys32_win|32|0x2" "$wow64_win|64|" "$wow64_win|32|"

  echo "== an older setup stops over the newer installation (exit code 1638), silently and through its message"
  run_setup --setup "$older_setup" --exit 1638
  check_installed
  setup_through_windows --setup "$older_setup" --exit 1638 \
    --rule "msgbox;text=Zantro $version is installed, which is newer than this setup's version $older_version.;press=OK"
  grep -q "\"msgbox\":true,.*\"text\":\"Zantro $version is installed, which is newer than this setup's version $older_version\..*run Setup with /ALLOWDOWNGRADE" \
    "$work/setup.jsonl" || fail "the older setup's message about the newer installation was not seen on the screen"
  check_installed

  echo "== /ALLOWDOWNGRADE: the older setup replaces the program folder's files, not the newer system drivers"
  run_setup --setup "$older_setup" /ALLOWDOWNGRADE
  cmp -s "$inst/Zantro.dll" "$older_stage/x64/Zantro.dll" || fail "/ALLOWDOWNGRADE did not install the older program files"
  [ "$(regval "$uninstall_key" DisplayVersion)" = "$older_version" ] \
    || fail "uninstall entry after /ALLOWDOWNGRADE: DisplayVersion '$(regval "$uninstall_key" DisplayVersion)', not $older_version"
  cmp -s "$sys32" "$stage/x64/Zantro.dll" || fail "the older setup replaced the System32 driver"
  cmp -s "$wow64" "$stage/x86/Zantro.dll" || fail "the older setup replaced the SysWOW64 driver"
  check_shared_counts "after the older setup" "$sys32_win|64|0x2" "$sys32_win|32|0x2" "$wow64_win|64|" "$wow64_win|32|"

  echo "== the uninstall keeps what the others still use"
  KEEP_SYSTEM_DRIVERS=1 run_silent_uninstall
  KEEP_SYSTEM_DRIVERS=1 check_removed keep
  [ -f "$sys32" ] || fail "the uninstall removed the System32 driver that another setup counts on"
  [ -f "$wow64" ] || fail "the uninstall removed the SysWOW64 driver that the other 32-bit setup counts on"
  check_shared_counts "after the uninstall" "$sys32_win|64|0x1" "$sys32_win|32|0x1" "$wow64_win|64|" "$wow64_win|32|"
  cmp -s "$C/Recorder/Data/ZANTRO_ZX.INI" "$work/recorder.ini" || fail "the uninstall changed the recording application's settings"
}

case "$mode" in
  setup) case_setup;;
  workstation) case_workstation;;
  host32) case_host32;;
  inuse) case_inuse;;
  pending) case_pending;;
  options) case_options;;
  *) die "unknown case '$mode'";;
esac

if [ "$failures" -ne 0 ]; then
  echo "installer_test $mode: $failures failures" >&2
  exit 1
fi
echo "installer_test $mode: all checks held"
