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
#
# BUILD_DIR is the win64 build folder (stand-ins, operator, host, demo user).
# The release folder and the setup program come from scripts/dist.sh, run
# first. The setup program of the release is a 32-bit program; where 32-bit
# programs cannot run, the same script is built as a 64-bit setup program and
# that one is tested.
set -euo pipefail

mode=${1:?usage: installer_test.sh setup|workstation|host32 BUILD_DIR}
build=$(realpath "${2:?usage: installer_test.sh setup|workstation|host32 BUILD_DIR}")
root=$(cd "$(dirname "$0")/../.." && pwd)
WINE64=/usr/lib/wine/wine64
WINE32=/usr/lib/wine/wine
ws=$root/testbed/workstation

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
"$root/scripts/dist.sh" >"$work/dist.log" 2>&1 || { cat "$work/dist.log" >&2; die "make dist failed"; }
stage=$root/build/dist/zantro-$version
setup=$root/build/dist/zantro-$version-setup.exe
[ -f "$setup" ] || die "make dist made no $setup"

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

# ---- A prefix of its own --------------------------------------------------
prefix=$work/prefix
export WINEPREFIX=$prefix
# No menu entries of the prefix's shortcuts on this machine's desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export AUTOLOADER_SIM=${AUTOLOADER_SIM:-$root/build/native/testbed/autoloader/autoloader-sim}
export TESTBED_WIN64_DIR=$build
ws_started=0
cleanup() {
  cd /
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
instdir='C:\Program Files\Zantro'
inst=$C/Program\ Files/Zantro
data=$C/ProgramData/Quorvan
shortcut=$C/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Tandemark.lnk
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zantro'

# Installed file (under drive C) and the release file it must equal.
installed_files=(
  "Program Files/Zantro/Tandemark.exe|x64/Tandemark.exe"
  "Program Files/Zantro/Zantro.dll|x64/Zantro.dll"
  "Program Files/Zantro/VERSION|VERSION"
  "windows/system32/Zantro.dll|x64/Zantro.dll"
  "windows/syswow64/Zantro.dll|x86/Zantro.dll"
  "Program Files/Zantro/SDK/include/zantro.h|include/zantro.h"
  "Program Files/Zantro/SDK/x64/libZantro.dll.a|x64/libZantro.dll.a"
  "Program Files/Zantro/SDK/x64/zantro.def|x64/zantro.def"
  "Program Files/Zantro/SDK/x86/libZantro.dll.a|x86/libZantro.dll.a"
  "Program Files/Zantro/SDK/x86/zantro-x86.def|x86/zantro-x86.def"
  "Program Files/Zantro/SDK/samples/DISC.PRN|samples/DISC.PRN"
  "Program Files/Zantro/SDK/samples/DISC.STD|samples/DISC.STD"
)

# One registry value, or nothing when the key or value is missing.
regval() {
  "$WINE64" reg query "$1" /v "$2" /reg:64 2>/dev/null </dev/null | tr -d '\r' \
    | sed -n "s/^ *$2 *REG_[A-Z_]* *//p" || true
}
# Key path of a host's "DataPath" in a view (64: the native key, 32: Wow6432Node).
datapath_key() {
  if [ "$2" = 64 ]; then echo "HKLM\\Software\\Quorvan\\$1"; else echo "HKLM\\Software\\Wow6432Node\\Quorvan\\$1"; fi
}

run_setup() {
  local rc=0
  "$WINE_SETUP" "$setup" /S </dev/null >/dev/null 2>&1 || rc=$?
  [ "$rc" = 0 ] || fail "the setup program exited with $rc"
}

# The silent uninstaller runs a copy of itself from the temporary folder and
# returns at once; it is done when the program folder is gone.
run_silent_uninstall() {
  [ -f "$inst/Uninstall.exe" ] || { fail "no Uninstall.exe"; return; }
  "$WINE64" "$inst/Uninstall.exe" /S </dev/null >/dev/null 2>&1 || true
  local i
  for i in $(seq 1 120); do
    [ -e "$inst" ] || return 0
    sleep 0.5
  done
  fail "the silent uninstall did not finish within 60 s"
}

check_installed() {
  local row file src
  for row in "${installed_files[@]}"; do
    file=${row%%|*} src=${row##*|}
    if [ ! -f "$C/$file" ]; then fail "missing: $file"
    elif ! cmp -s "$C/$file" "$stage/$src"; then fail "$file is not the release's $src"
    fi
  done
  [ -f "$inst/Uninstall.exe" ] || fail "missing: Uninstall.exe"
  # The shortcut leads to the installed utility.
  if [ -f "$shortcut" ]; then
    python3 - "$shortcut" 'C:\Program Files\Zantro\Tandemark.exe' <<'EOF' || fail "the shortcut does not lead to Tandemark.exe"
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
  local host view want got
  for host in Tandemark Burnwell; do
    if [ ! -d "$data/$host" ]; then fail "no data folder $host"; continue; fi
    [ "$(( 0$(stat -c %a "$data/$host") & 020 ))" -ne 0 ] || fail "data folder $host: no write access for the users (mode $(stat -c %a "$data/$host"))"
    want="C:\\ProgramData\\Quorvan\\$host\\"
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
  [ "$(regval "$uninstall_key" InstallLocation)" = "$instdir" ] || fail "uninstall entry: InstallLocation"
  [ "$(regval "$uninstall_key" DisplayVersion)" = "$version" ] || fail "uninstall entry: DisplayVersion"
}

# Everything of the installation gone; the data folders as the caller says.
check_removed() {
  local keep_data=$1 row file host view
  for row in "${installed_files[@]}"; do
    file=${row%%|*}
    [ ! -e "$C/$file" ] || fail "left behind: $file"
  done
  [ ! -e "$inst" ] || fail "left behind: the program folder ($(cd "$inst" && find . | tr '\n' ' '))"
  [ ! -e "$shortcut" ] || fail "left behind: the shortcut"
  for host in Tandemark Burnwell; do
    for view in 64 32; do
      [ -z "$(regval "$(datapath_key $host $view)" DataPath)" ] || fail "left behind: DataPath of $host ($view-bit)"
    done
    if [ "$keep_data" = keep ]; then
      [ -d "$data/$host" ] || fail "the data folder $host was removed"
    else
      [ ! -e "$data/$host" ] || fail "the data folder $host was kept"
    fi
  done
  [ -z "$(regval "$uninstall_key" DisplayName)" ] || fail "left behind: the uninstall entry"
}

# ---- setup ----------------------------------------------------------------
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

  echo "== silent uninstall keeps the data folders"
  run_silent_uninstall
  check_removed keep
  cmp -s "$data/Tandemark/TANDEMARK.INI" "$work/TANDEMARK.INI" || fail "the uninstall lost TANDEMARK.INI"
  cmp -s "$data/Burnwell/ZANTRO_ZX.INI" "$work/ZANTRO_ZX.INI" || fail "the uninstall lost ZANTRO_ZX.INI"

  echo "== install again, then uninstall through its windows, not keeping the settings"
  run_setup
  check_installed
  cmp -s "$data/Tandemark/TANDEMARK.INI" "$work/TANDEMARK.INI" || fail "reinstalling changed TANDEMARK.INI"
  local opexe transcript stop ready i
  opexe=$(find "$build/testbed/operator" -maxdepth 2 -name operator.exe | head -n1)
  [ -n "$opexe" ] || die "operator.exe not built in $build"
  transcript=$work/uninstall.jsonl stop=$work/operator.stop ready=$work/operator.ready
  # The operator watches every window of the prefix: the uninstaller goes on
  # in a copy of itself in the temporary folder. Its last page may show its
  # text a moment before "Close" is enabled: a second rule presses again.
  "$WINE64" "$opexe" --transcript "Z:${transcript//\//\\}" --timeout 180000 \
    --stop-file "Z:${stop//\//\\}" --ready-file "Z:${ready//\//\\}" \
    --rule "msgbox;text=Keep the settings files and debug logs;press=No" \
    --rule "caption=Uninstall;text=Uninstall was completed successfully;press=Close" \
    --rule "caption=Uninstall;text=Uninstall was completed successfully;press=Close;name=close-again" \
    --rule "caption=Uninstall;press=Uninstall" \
    </dev/null >"$work/operator.out" 2>&1 &
  local oppid=$!
  for i in $(seq 1 100); do [ -e "$ready" ] && break; sleep 0.1; done
  [ -e "$ready" ] || fail "the operator did not start"
  "$WINE64" "$inst/Uninstall.exe" </dev/null >/dev/null 2>&1 || true
  # Done when the uninstaller's window has been closed with "Close".
  for i in $(seq 1 240); do
    grep -q '"button":"&Close"' "$transcript" 2>/dev/null && [ ! -e "$inst" ] && break
    sleep 0.5
  done
  : >"$stop"
  wait "$oppid" || fail "the operator failed ($(tail -n 3 "$work/operator.out"))"
  grep -q '"msgbox":true,.*"text":"Keep the settings files and debug logs of Tandemark and the recording hosts?' \
    "$transcript" || fail "the question about the settings was not seen on the screen"
  grep -q '"button":"&No"' "$transcript" || fail "the question was not answered No"
  grep -q '"button":"&Close"' "$transcript" || fail "the uninstaller did not finish (no Close)"
  check_removed remove
  [ ! -e "$data" ] || fail "left behind: $data"
}

# ---- workstation and host32 ----------------------------------------------
ctl() { "$ws" ctl "$@"; }
lines() { ctl "$@" | sed '1d'; }

# The simulated workstation in this prefix, with the driver installed; the
# workstation's own "DataPath" values are replaced by the setup program's.
up_and_install() {
  "$ws" up --config four-drive-laminator >/dev/null
  ws_started=1
  start_bench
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
  "$ws" run --config four-drive-laminator --transcript "Z:${log//\//\\}.jsonl" \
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
    "$instdir\\SDK\\samples\\DISC.PRN" 2 1 "Z:${pics//\//\\}" </dev/null >"$work/job1.txt" 2>&1 || rc=$?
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

case "$mode" in
  setup) case_setup;;
  workstation) case_workstation;;
  host32) case_host32;;
  *) die "unknown case '$mode'";;
esac

if [ "$failures" -ne 0 ]; then
  echo "installer_test $mode: $failures failures" >&2
  exit 1
fi
echo "installer_test $mode: all checks held"
