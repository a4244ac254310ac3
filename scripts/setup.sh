#!/usr/bin/env bash
# Installs what the build and the tests need and is missing, with apt-get.
# Safe to run again: it does nothing when everything is present.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

packages=(
  cmake ninja-build make g++ clang libclang-rt-14-dev googletest
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  wine wine64 fonts-wine xvfb xauth x11-utils xdotool zip openbox
  nsis osslsigncode llvm lld
)

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive

missing_of() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      echo "$p"
    fi
  done
}

updated=0
install() {
  echo "setup: installing $*"
  [ "$updated" = 1 ] || $SUDO apt-get update -q
  updated=1
  $SUDO apt-get install -y -q --no-install-recommends "$@"
}

mapfile -t missing < <(missing_of "${packages[@]}")
[ ${#missing[@]} -eq 0 ] || install "${missing[@]}"

# Wine's 32-bit side, under which the x86 build and the 32-bit setup program
# run, comes from Debian's i386 multiarch (the architecture is added before
# apt-get update). Only where the kernel executes 32-bit programs: elsewhere
# its loader could not start, and as the preferred one behind /usr/bin/wine
# it would break plain "wine" for everything else on the machine.
if "$here/runs-x86" 2>/dev/null; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup: adding the i386 architecture"
    $SUDO dpkg --add-architecture i386
    updated=0
  fi
  mapfile -t missing < <(missing_of wine32:i386)
  [ ${#missing[@]} -eq 0 ] || install "${missing[@]}"
else
  echo "setup: $("$here/runs-x86" 2>&1 | sed 's/^runs-x86: //'): the x86 build is compiled and checked, not run"
fi
