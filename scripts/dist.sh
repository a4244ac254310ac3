#!/usr/bin/env bash
# make dist: the release folder build/dist/zantro-<version>/ and the zip
# beside it, with Zantro.dll and Tandemark.exe for x64 (build/win64) and x86
# (build/win32), zantro.h, the import libraries (libZantro.dll.a for MinGW,
# Zantro.lib for Microsoft's tools), the .def files, the sample
# label files, VERSION and INSTALL.txt; and the setup program
# build/dist/zantro-<version>-setup.exe made from that folder with makensis
# (installer/zantro.nsi). Builds what is missing first.
#
#   dist.sh [--out DIR]   DIR instead of build/dist
#
# With a certificate in the environment (SIGN_CERT and SIGN_KEY, or SIGN_PFX;
# see scripts/sign-file) the DLLs, the programs, the uninstaller and the
# setup program are signed; without one the release is unsigned and says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

die() { echo "dist: $*" >&2; exit 1; }

dist=$root/build/dist
while [ $# -gt 0 ]; do
  case $1 in
    --out) [ $# -ge 2 ] || die "--out needs a folder"; dist=$(realpath -m -- "$2"); shift 2;;
    *) die "usage: dist.sh [--out DIR]";;
  esac
done

# Signing: with a certificate, or said to be unsigned.
sign=
if [ -n "${SIGN_CERT:-}${SIGN_KEY:-}${SIGN_PFX:-}" ]; then
  if [ -n "${SIGN_PFX:-}" ]; then
    [ -z "${SIGN_CERT:-}${SIGN_KEY:-}" ] || die "give SIGN_PFX or SIGN_CERT and SIGN_KEY, not both"
    [ -f "$SIGN_PFX" ] || die "SIGN_PFX: no file $SIGN_PFX"
    echo "dist: signing with $SIGN_PFX"
  else
    [ -n "${SIGN_CERT:-}" ] && [ -n "${SIGN_KEY:-}" ] || die "SIGN_CERT and SIGN_KEY go together"
    [ -f "$SIGN_CERT" ] && [ -f "$SIGN_KEY" ] || die "no file $SIGN_CERT or $SIGN_KEY"
    echo "dist: signing with $SIGN_CERT"
  fi
  sign=$root/scripts/sign-file
else
  echo "dist: unsigned: no certificate given (SIGN_CERT and SIGN_KEY, or SIGN_PFX)"
fi
signed() { if [ -n "$sign" ]; then "$sign" "$@" >/dev/null || die "signing $* failed"; fi; }

"$root/scripts/setup.sh"

# Versions: the driver's from the project, the utility's from its resources.
version=$(sed -n 's/^project(Zantro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
utility_version=$(sed -n 's/.*VALUE "FileVersion", "\([0-9.]*\)".*/\1/p' utility/resources/tandemark.rc | head -n 1)
[ -n "$version" ] || die "no version in CMakeLists.txt"
[ -n "$utility_version" ] || die "no FileVersion in utility/resources/tandemark.rc"

# The two Windows builds (Ninja builds only what changed).
for preset in win64 win32; do
  if [ ! -f "build/$preset/build.ninja" ]; then
    cmake --preset "$preset" >/dev/null
  fi
  cmake --build --preset "$preset" -j2 --target Zantro ZantroLib Tandemark zantro-uninstall
done

name=zantro-$version
out=$dist/$name
rm -rf "$out" "$out.zip"
mkdir -p "$out/x64" "$out/x86" "$out/include" "$out/samples"

# arch folder, build folder, toolchain triplet, .def file of that build
for row in "x64 win64 x86_64-w64-mingw32 zantro.def" "x86 win32 i686-w64-mingw32 zantro-x86.def"; do
  set -- $row
  arch=$1 build=build/$2 triplet=$3 def=$4
  for f in "$build/driver/Zantro.dll" "$build/utility/Tandemark.exe" "$build/driver/libZantro.dll.a" \
           "$build/driver/Zantro.lib"; do
    [ -f "$f" ] || die "$f was not built"
    cp "$f" "$out/$arch/"
  done
  cp "driver/$def" "$out/$arch/"
  # The build keeps its debug information; the release does not need it.
  "/usr/bin/$triplet-strip" --strip-debug "$out/$arch/Zantro.dll" "$out/$arch/Tandemark.exe"
  signed "$out/$arch/Zantro.dll"
  signed "$out/$arch/Tandemark.exe"
  # Right architecture, and no MinGW runtime DLL among the imports.
  want=$([ "$arch" = x64 ] && echo pei-x86-64 || echo pei-i386)
  for f in "$out/$arch/Zantro.dll" "$out/$arch/Tandemark.exe"; do
    "/usr/bin/$triplet-objdump" -f "$f" | grep -q "file format $want" || die "$f is not $want"
  done
  cmake -DOBJDUMP="/usr/bin/$triplet-objdump" "-DFILES=$out/$arch/Zantro.dll;$out/$arch/Tandemark.exe" \
    -P tests/dist/check_imports.cmake
done

cp driver/zantro.h "$out/include/"
cp samples/DISC.PRN samples/DISC.STD "$out/samples/"

printf 'Zantro.dll %s\r\nTandemark.exe %s\r\n' "$version" "$utility_version" >"$out/VERSION"

sed 's/$/\r/' >"$out/INSTALL.txt" <<EOF
Zantro $version, the disc autoloader driver, and Tandemark $utility_version, the disc label
print utility, for Windows.

What is here
  x64\\                 for 64-bit programs
  x86\\                 for 32-bit programs; both folders hold:
    Zantro.dll          the autoloader driver: a host program loads it and
                        calls its 13 exports (declared in include\\zantro.h)
    Tandemark.exe       the disc label print utility; it prints ".PRN" print
                        files and ".STD" label designs, directly on a disc
                        printer or through the autoloader
    Zantro.lib          import library of Zantro.dll for hosts built with
                        Microsoft Visual C++ (link with Zantro.lib; on x86
                        the stdcall names of zantro.h, _Zantro_Init@32 and
                        the rest, import the DLL's plain export names)
    libZantro.dll.a     import library of Zantro.dll for MinGW (GCC) hosts
    zantro.def          the export list (x86: zantro-x86.def), from which
                        other tool chains make their import library
  include\\zantro.h      the exports for host programmers (C and C++)
  samples\\              DISC.PRN, a print file for the "Tavlo Imager Elite"
                        printer, and DISC.STD, a label design
  VERSION               the versions of the two programs

Installing
  The setup program zantro-$version-setup.exe beside this zip does all of
  the following and registers an uninstaller (see README.md, "Release").
  By hand:
  - A recording host: put Zantro.dll of the host's kind (64-bit or 32-bit)
    in the host program's own folder, beside its .exe, where Windows looks
    first when the host loads the DLL. The host passes its name to
    Zantro_Init; the driver keeps its settings and its debug log in that
    host's data folder.
  - The print utility: copy Tandemark.exe and Zantro.dll of the same folder
    (x64 or x86) into one folder of their own. Tandemark.exe needs Zantro.dll
    beside it: it does not start without it.
  - Data folders ("DataPath"): the driver keeps its settings file
    ZANTRO_ZX.INI and its debug log Zantro_ZX.dbg, and the print utility
    its TANDEMARK.INI and Tandemark.dbg, in the data folder of their host:
    the folder that the string value "DataPath" names under the registry
    key HKEY_LOCAL_MACHINE\\Software\\Quorvan\\Tandemark (the print utility and
    the driver it loads) or ...\\Quorvan\\Burnwell (recording hosts); a 32-bit
    program on 64-bit Windows reads it under Software\\Wow6432Node\\Quorvan\\.
    The value ends in a backslash (the file names are appended to it), e.g.
    C:\\ProgramData\\Quorvan\\Tandemark\\, and every user of the programs must be
    able to write that folder. Without "DataPath" the files are used by
    their bare names (the settings in the Windows folder, the debug log in
    the current folder) where the Windows folder can be written, and
    otherwise (a standard user) in that user's application data folder,
    %APPDATA%\\Quorvan\\Tandemark\\ or %APPDATA%\\Quorvan\\Burnwell\\; each debug log
    says which folder was used ("Data folder: ...").
  - Nothing else to install: both files use only Windows' own DLLs (no
    compiler runtime DLL). The autoloader's robot hangs on a COM port
    (COM1 to COM4); its disc printer and laminator are installed as Windows
    printers with their own drivers. Printing ".STD" designs needs the
    label-design application.
EOF

(
  cd "$dist"
  if command -v zip >/dev/null; then
    zip -q -r -X "$name.zip" "$name"
  else
    python3 -c 'import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1] + ".zip", "w", zipfile.ZIP_DEFLATED) as z:
    for d, _, files in sorted(os.walk(sys.argv[1])):
        for f in sorted(files):
            z.write(os.path.join(d, f))' "$name"
  fi
)

# The setup program, from the release folder; makensis signs the uninstaller
# inside it (SIGN), the uninstaller's waiting program (Uninstall.exe) is a
# signed copy of the build's, the setup program is signed last.
setup=$dist/$name-setup.exe
rm -f "$setup"
waiter=$dist/.$name-uninstall/Uninstall.exe
rm -rf "$(dirname "$waiter")"
mkdir -p "$(dirname "$waiter")"
cp build/win32/installer/Uninstall.exe "$waiter"
signed "$waiter"
makensis -V2 -NOCD "-DVERSION=$version" "-DUTILITY_VERSION=$utility_version" \
  "-DSTAGE=$out" "-DOUTFILE=$setup" "-DUNINSTALL_EXE=$waiter" ${sign:+"-DSIGN=$sign"} installer/zantro.nsi
[ -f "$setup" ] || die "makensis made no $setup"
"/usr/bin/i686-w64-mingw32-objdump" -f "$setup" | grep -q 'file format pei-i386' || die "$setup is not a 32-bit program"
signed "$setup"

echo "dist: $out"
echo "dist: $out.zip"
echo "dist: $setup"
if [ -n "$sign" ]; then
  echo "dist: signed: x64 and x86 Zantro.dll and Tandemark.exe, the uninstaller, the setup program"
else
  echo "dist: unsigned: no certificate given (SIGN_CERT and SIGN_KEY, or SIGN_PFX)"
fi
