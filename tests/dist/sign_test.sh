#!/usr/bin/env bash
# sign_test.sh BUILD_DIR: make dist with and without a certificate.
#
# A throw-away self-signed certificate (openssl, in this test's work folder)
# signs two releases, each made by scripts/dist.sh into a folder of its own:
# one with the PEM certificate and its encrypted key (password in SIGN_PASS),
# one with a .pfx file (password in SIGN_PASS_FILE). In each, every binary
# that Windows checks, the x64 and x86 Zantro.dll and Tandemark.exe (in the
# folder and in the zip) and the setup program, carries a signature that
# `osslsigncode verify` finds valid, made with that certificate; seven
# signings, each with the password on osslsigncode's standard input, neither
# password on its command line (an osslsigncode on the PATH before the real
# one writes them down) or in what make dist prints. The .pfx release's setup
# program is installed under Wine in a fresh prefix: the uninstaller it
# writes (Uninstall.dat) and its waiting program (Uninstall.exe) carry a
# valid signature too, as do the installed drivers; the
# x64 and x86 Zantro.lib of the builds are in the release folder, the zip
# and the installed SDK folder; the
# silent uninstall removes the installation. A release made without a
# certificate says that it is unsigned, and none of its binaries carries a
# signature.
#
# BUILD_DIR is the win64 build folder (the work folder goes there).
set -euo pipefail
build=$(realpath "${1:?usage: sign_test.sh BUILD_DIR}")
root=$(cd "$(dirname "$0")/../.." && pwd)
WINE64=/usr/lib/wine/wine64
WINE32=/usr/lib/wine/wine
# shellcheck source=testbed/shell-helpers.sh
. "$root/testbed/shell-helpers.sh"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
die() { echo "sign_test: $*" >&2; exit 1; }

version=$(sed -n 's/^project(Zantro VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name=zantro-$version
work=$build/dist-sign-test
prefix=$work/prefix
cleanup() {
  cd /
  if [ -e "$prefix.bench" ]; then "$root/scripts/bench" down "$prefix" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
rm -rf "$work"
mkdir -p "$work/cert"
cd "$work"

# ---- The throw-away certificate -------------------------------------------
subject="Zantro release test $$"
pem_pass="pem-$RANDOM$RANDOM-secret"
pfx_pass="pfx-$RANDOM$RANDOM-secret"
# (openssl takes the passwords from its environment, not its command line.)
PEM_PASS=$pem_pass PFX_PASS=$pfx_pass openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -subj "/CN=$subject" \
  -keyout cert/key.pem -out cert/cert.pem -passout env:PEM_PASS >cert/openssl.log 2>&1 \
  || { cat cert/openssl.log >&2; die "openssl made no certificate"; }
PEM_PASS=$pem_pass PFX_PASS=$pfx_pass openssl pkcs12 -export -in cert/cert.pem -inkey cert/key.pem \
  -passin env:PEM_PASS -passout env:PFX_PASS -out cert/cert.pfx >>cert/openssl.log 2>&1 \
  || { cat cert/openssl.log >&2; die "openssl made no .pfx file"; }
printf '%s\n' "$pfx_pass" >cert/pfx.pass

# osslsigncode as make dist finds it on the PATH, writing down its command
# line (one per line) before it runs: no password may be on one.
mkdir -p shim
cat >shim/osslsigncode <<SHIM
#!/usr/bin/env bash
printf '%s\n' "\$*" >>"$work/shim/argv.log"
exec $(command -v osslsigncode) "\$@"
SHIM
chmod +x shim/osslsigncode

# The binaries of a release that carry a signature (release folder relative).
signed_files=(x64/Zantro.dll x64/Tandemark.exe x86/Zantro.dll x86/Tandemark.exe)

# check_signed FILE WHAT: a valid signature made with the test's certificate.
check_signed() {
  local out rc=0
  out=$(osslsigncode verify -CAfile "$work/cert/cert.pem" -in "$1" 2>&1) || rc=$?
  if [ "$rc" != 0 ]; then
    fail "$2: osslsigncode verify exited with $rc: $(printf '%s\n' "$out" | grep -E -m 2 'No signature|Unable|verification|[Ee]rror' | tr '\n' ' ')"
  elif ! printf '%s\n' "$out" | grep -q '^Signature verification: ok'; then
    fail "$2: no \"Signature verification: ok\""
  elif ! printf '%s\n' "$out" | grep -qF "Subject: /CN=$subject"; then
    fail "$2: signed by someone else: $(printf '%s\n' "$out" | grep -m1 'Subject:')"
  else
    ok "$2: signed by CN=$subject, signature verified"
  fi
}
check_unsigned() {
  local out rc=0
  out=$(osslsigncode verify -in "$1" 2>&1) || rc=$?
  if [ "$rc" = 0 ] || ! printf '%s\n' "$out" | grep -q 'No signature found'; then
    fail "$2: a release made without a certificate carries a signature"
  else
    ok "$2: unsigned"
  fi
}

# dist_run CASE VAR=VALUE...: make dist into $work/CASE with only the given
# signing variables in the environment; its output in $work/CASE.log.
dist_run() {
  local case=$1 rc=0
  shift
  env -u SIGN_CERT -u SIGN_KEY -u SIGN_PFX -u SIGN_PASS -u SIGN_PASS_FILE -u SIGN_TIMESTAMP "$@" \
    "$root/scripts/dist.sh" --out "$work/$case" >"$work/$case.log" 2>&1 </dev/null || rc=$?
  [ "$rc" = 0 ] || { tail -n 20 "$work/$case.log" >&2; die "make dist ($case) exited with $rc"; }
  mkdir -p "$work/$case/unzipped"
  (cd "$work/$case/unzipped" && unzip -q "../$name.zip") || die "cannot unzip the $case release"
}

# ---- Signed releases: PEM and .pfx -----------------------------------------
for row in "pem|SIGN_CERT=$work/cert/cert.pem SIGN_KEY=$work/cert/key.pem SIGN_PASS=$pem_pass" \
           "pfx|SIGN_PFX=$work/cert/cert.pfx SIGN_PASS_FILE=$work/cert/pfx.pass"; do
  case=${row%%|*}
  # shellcheck disable=SC2086
  : >"$work/shim/argv.log"
  dist_run "$case" PATH="$work/shim:$PATH" ${row#*|}
  signings=$(grep -c '^sign ' "$work/shim/argv.log" || true)
  [ "$signings" = 7 ] || fail "$case: $signings signings, not 7 (four binaries, the uninstaller and its waiting program, the setup program)"
  ! grep -qF -e "$pem_pass" -e "$pfx_pass" "$work/shim/argv.log" || fail "$case: a password on osslsigncode's command line"
  [ "$(grep -c -e ' -readpass - ' "$work/shim/argv.log")" = "$signings" ] \
    || fail "$case: the password not given on osslsigncode's standard input (-readpass -)"
  grep -qx 'dist: signed: x64 and x86 Zantro.dll and Tandemark.exe, the uninstaller, the setup program' "$work/$case.log" \
    || fail "$case: make dist does not say that it signed the release"
  ! grep -qF -e "$pem_pass" -e "$pfx_pass" "$work/$case.log" || fail "$case: make dist printed a password"
  for f in "${signed_files[@]}"; do
    check_signed "$work/$case/$name/$f" "$case: $f"
    cmp -s "$work/$case/$name/$f" "$work/$case/unzipped/$name/$f" || fail "$case: $f in the zip is not the signed file"
  done
  check_signed "$work/$case/$name-setup.exe" "$case: the setup program"
done

# ---- The uninstaller as the .pfx release's setup program writes it ---------
# A fresh prefix of this test's own; the release's 32-bit setup program where
# this machine runs 32-bit programs, else the same script built as a 64-bit
# setup program from the signed release folder (signing its uninstaller too).
setup=$work/pfx/$name-setup.exe
wine_setup=$WINE32
if ! { [ -x "$WINE32" ] && "$WINE32" --version >/dev/null 2>&1; }; then
  echo "note: this machine cannot run 32-bit programs; installing the 64-bit build of the setup script"
  utility_version=$(sed -n 's/.*VALUE "FileVersion", "\([0-9.]*\)".*/\1/p' "$root/utility/resources/tandemark.rc" | head -n 1)
  setup=$work/pfx/$name-setup-x64.exe
  SIGN_PFX=$work/cert/cert.pfx SIGN_PASS_FILE=$work/cert/pfx.pass \
    makensis -V1 -NOCD -DTARGET=amd64-unicode "-DVERSION=$version" "-DUTILITY_VERSION=$utility_version" \
    "-DSTAGE=$work/pfx/$name" "-DOUTFILE=$setup" "-DSIGN=$root/scripts/sign-file" \
    "$root/installer/zantro.nsi" >"$work/makensis.log" 2>&1 || { cat "$work/makensis.log" >&2; die "makensis failed"; }
  wine_setup=$WINE64
fi
export WINEPREFIX=$prefix
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
"$root/scripts/bench" up "$prefix" </dev/null >/dev/null
eval "$("$root/scripts/bench" env "$prefix")"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
C=$prefix/drive_c
inst=$C/Program\ Files/Zantro

# Silent setup from a batch file, which writes its whole exit code.
printf '@"%s" /S\r\n@echo %%errorlevel%% >"%s"\r\n' "$(winpath "$setup")" "$(winpath "$work/setup.exit")" >"$work/setup.bat"
"$wine_setup" cmd /c "$(winpath "$work/setup.bat")" </dev/null >/dev/null 2>&1 || true
rc=$(tr -d '\r\n ' <"$work/setup.exit" 2>/dev/null || echo none)
[ "$rc" = 0 ] || fail "the signed setup program exited with $rc, not 0"
for f in Uninstall.exe Uninstall.dat; do
  if [ -f "$inst/$f" ]; then
    check_signed "$inst/$f" "pfx: the installed $f"
  else
    fail "the signed setup program wrote no $f"
  fi
done
check_signed "$C/windows/system32/Zantro.dll" "pfx: the installed System32\\Zantro.dll"
# The import libraries for Visual Studio hosts: the builds' Zantro.lib in the
# release folder, the zip and the installed SDK folder.
for row in "x64|$root/build/win64/driver/Zantro.lib" "x86|$root/build/win32/driver/Zantro.lib"; do
  arch=${row%%|*} lib=${row#*|}
  for f in "$work/pfx/$name/$arch/Zantro.lib" "$work/pfx/unzipped/$name/$arch/Zantro.lib" "$inst/SDK/$arch/Zantro.lib"; do
    cmp -s "$f" "$lib" || fail "${f#"$work"/}: not the $arch build's Zantro.lib"
  done
done
check_signed "$inst/Tandemark.exe" "pfx: the installed Tandemark.exe"

# The signed uninstaller still works: the silent uninstall (the uninstaller
# run from the temporary folder, waited for) removes the program folder.
"$WINE64" "$inst/Uninstall.exe" /S </dev/null >/dev/null 2>&1 || true
for _ in $(seq 1 120); do [ -e "$inst" ] || break; sleep 0.5; done
[ ! -e "$inst" ] || fail "the signed uninstaller left the program folder"
[ ! -e "$C/windows/system32/Zantro.dll" ] || fail "the signed uninstaller left System32\\Zantro.dll"

# ---- A release without a certificate ---------------------------------------
dist_run unsigned
grep -qx 'dist: unsigned: no certificate given (SIGN_CERT and SIGN_KEY, or SIGN_PFX)' "$work/unsigned.log" \
  || fail "unsigned: make dist does not say that the release is unsigned"
! grep -q '^dist: signed' "$work/unsigned.log" || fail "unsigned: make dist says it signed"
for f in "${signed_files[@]}"; do
  check_unsigned "$work/unsigned/$name/$f" "unsigned: $f"
done
check_unsigned "$work/unsigned/$name-setup.exe" "unsigned: the setup program"

if [ "$failures" -ne 0 ]; then
  echo "sign_test: $failures failure(s)" >&2
  exit 1
fi
echo "sign_test: passed"
