#!/usr/bin/env bash
# A host programmer's own Windows program on the simulated autoloader.
#
#   scripts/try.sh [--config NAME] [--arch x64|x86] [--rule SPEC]... [--rule-list "SPEC|SPEC"]
#                  [--speed N] [--out DIR] [--every S] [--no-build] PROGRAM.exe [ARGS...]
#   make try HOST=path/to/app.exe [CONFIG=NAME] [ARCH=x86] [RULES="SPEC|SPEC"] [ARGS="..."]
#
# Brings up the simulated workstation (configuration NAME, default
# four-drive-laminator; `testbed/workstation configs` lists them) with a fresh
# data folder in which the recorders stand where a user assigned them last
# time, puts the driver of the program's architecture (the x64 or the x86
# build's Zantro.dll) in the prefix's system folder, where a host that loads
# "Zantro.dll" finds it, and runs PROGRAM with ARGS under Wine (ARGS are
# passed as they are: name files by their Windows names, Z:\... for a Unix
# path). Its windows and boxes are the person's at the screen DISPLAY names;
# each --rule (the operator's rules, testbed/operator/README.md, e.g.
# "text=Be sure that the bins are loaded;press=OK") answers the boxes it
# matches, the others are left to the person. Meanwhile the machine's live
# picture is drawn on the terminal, or, when the output is no terminal,
# written to DIR/machine.txt every S seconds (default 2). At the end: every
# disc the run touched with its history, the simulator's audit, the program's
# exit code; the world is saved in DIR/world (discs, histories, audit,
# laminator: what testbed/account reads), the program's output in
# DIR/program.txt. Then the driver is taken out of the prefix again and a
# workstation this run brought up is taken down. Exits with the program's
# exit code (1 also when the audit is not clean).
# --arch: the build whose driver is placed (default: the program's own
# architecture; a 32-bit program needs the x86 build). --speed: mechanics N
# times faster. --no-build: use the builds as they are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

config=four-drive-laminator
arch=
rules=()
speed=
out=
every=2
build_first=1
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --config) config=${2:?--config needs a name}; shift 2;;
    --arch) arch=${2:?--arch needs x64 or x86}; shift 2;;
    --rule) rules+=(--rule "${2:?--rule needs a rule}"); shift 2;;
    --rule-list)
      IFS='|' read -r -a more <<<"${2?--rule-list needs rules}"
      for r in "${more[@]}"; do [ -n "$r" ] && rules+=(--rule "$r"); done
      shift 2;;
    --speed) speed=${2:?--speed needs a number}; shift 2;;
    --out) out=${2:?--out needs a folder}; shift 2;;
    --every) every=${2:?--every needs seconds}; shift 2;;
    --no-build) build_first=0; shift;;
    -h|--help) usage;;
    --) shift; break;;
    -*) echo "try: unknown option $1" >&2; usage;;
    *) break;;
  esac
done
[ $# -gt 0 ] || usage
program=$1; shift
[ -f "$program" ] || { echo "try: no program $program" >&2; exit 2; }
program=$(realpath "$program")
[[ $every =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "try: --every takes seconds, not '$every'" >&2; exit 2; }

# The program's architecture from its PE header: 8664 x64, 014c x86.
machine() {
  local off
  off=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
  [[ $off =~ ^[0-9]+$ ]] || return 0
  od -An -tx2 -j$((off + 4)) -N2 "$1" 2>/dev/null | tr -d ' '
}
case $(machine "$program") in
  8664) own=x64;;
  014c) own=x86;;
  *) echo "try: $program is not a Windows program (no x64 or x86 header)" >&2; exit 2;;
esac
arch=${arch:-$own}
case $arch in x64|x86) ;; *) echo "try: --arch is x64 or x86, not '$arch'" >&2; exit 2;; esac
[ "$arch" = "$own" ] || { echo "try: $program is an $own program; it loads the $own driver, not the $arch one" >&2; exit 2; }
case $arch in
  x64) build=$root/build/win64; presets="native win64"; sysdir=system32;;
  x86) build=$root/build/win32; presets="native win64 win32"; sysdir=syswow64;;
esac
if [ "$arch" = x86 ] && ! why=$("$root/scripts/runs-x86" 2>&1); then
  echo "try: x86 programs cannot run on this machine: ${why#runs-x86: }" >&2
  exit 1
fi

if [ "$build_first" = 1 ]; then
  "$root/scripts/setup.sh"
  for preset in $presets; do
    (cd "$root" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$(nproc)" >/dev/null)
  done
fi
driver=$build/driver/Zantro.dll
[ -f "$driver" ] || { echo "try: the driver $driver is not built" >&2; exit 1; }

out=${out:-$root/build/try/run-$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out"
out=$(cd "$out" && pwd)
ws=$root/testbed/workstation
# shellcheck source=testbed/shell-helpers.sh
. "$root/testbed/shell-helpers.sh"
base=$(realpath -m "${WINEPREFIX:-$root/build/win64/wineprefix}")
prefix=$("$root/scripts/bench" prefix "$base")
placed=$prefix/drive_c/windows/$sysdir/Zantro.dll
kept=$out/.driver-before

# However the run ends: the live picture stopped, the driver taken out of
# the prefix (one that was there before put back), and a workstation this
# run brought up taken down.
owned=0
"$ws" status >/dev/null 2>&1 || owned=1
painter=
finish() {
  [ -n "$painter" ] && { kill "$painter" 2>/dev/null || true; wait "$painter" 2>/dev/null || true; }
  if [ -f "$kept" ]; then mv -f "$kept" "$placed"; else rm -f "$placed"; fi
  end_started
  [ "$owned" = 1 ] && { "$ws" down >/dev/null 2>&1 || true; }
  return 0
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

echo "== the simulated workstation ($config), $arch driver for $(basename "$program")"
"$ws" up --config "$config" >/dev/null
ctl reset >/dev/null
[ -n "$speed" ] && ctl set speed "$speed" >/dev/null
data=$("$ws" fresh "try-$$" | tail -n 1)
# The recorders where the user assigned them last time: the stored serials
# of the recorders at A to D, so that a host's Zantro_Init does not ask.
mapfile -t serials < <(lines world | sed -n 's/^recorder [A-D] .* serial=\([^ ]*\).*/\1/p')
{
  printf '[PORTS]\r\n'
  for i in "${!serials[@]}"; do printf 'Drive%dSerial=%s\r\n' $((i + 1)) "${serials[$i]}"; done
} >"${data}ZANTRO_ZX.INI"
rm -f "$kept"
[ -f "$placed" ] && cp -p "$placed" "$kept"
cp --remove-destination "$driver" "$placed"
echo "   driver: $(winpath "$placed" | sed 's/^Z:.*drive_c/C:/')"

# The live picture: on the terminal, redrawn in place; else into a file.
if [ -t 1 ]; then
  echo "   the machine (its live picture below; the program's output: $out/program.txt)"
  (
    n=0
    while :; do
      pic=$(lines view 2>/dev/null) || pic="(the simulator does not answer)"
      [ "$n" -gt 0 ] && printf '\033[%dA' "$n"
      printf '%s\n' "$pic" | sed 's/$/\x1b[K/'
      printf '\033[J'
      n=$(printf '%s\n' "$pic" | wc -l)
      sleep "$every"
    done
  ) &
  painter=$!
else
  echo "   the machine's live picture: $out/machine.txt (every $every s)"
  (
    while :; do
      lines view >"$out/machine.txt.new" 2>/dev/null && mv -f "$out/machine.txt.new" "$out/machine.txt"
      sleep "$every"
    done
  ) &
  painter=$!
fi
if [ ${#rules[@]} -eq 0 ] && [ -z "${DISPLAY:-}" ]; then
  echo "   (no DISPLAY and no --rule: a box of the program waits on the bench's own X server, out of sight)"
fi

ctl mark "try: $(basename "$program") begins" >/dev/null
rc=0
t0=$(date +%s)
if [ ${#rules[@]} -gt 0 ]; then
  mkdir -p "$out/pictures"
  "$ws" run --config "$config" --pictures "$(winpath "$out/pictures")" "${rules[@]}" \
    -- "$program" "$@" >"$out/program.txt" 2>&1 || rc=$?
else
  "$ws" run --config "$config" -- "$program" "$@" >"$out/program.txt" 2>&1 || rc=$?
fi
took=$(( $(date +%s) - t0 ))
ctl mark "try: $(basename "$program") ended" >/dev/null || true
kill "$painter" 2>/dev/null || true
wait "$painter" 2>/dev/null || true
painter=
lines view >"$out/machine.txt" 2>/dev/null || true

# The world as the simulator saw it, saved first: every disc, the history
# of each, the audit, the laminator.
world=$out/world
mkdir -p "$world"
lines discs >"$world/discs.txt" || true
lines audit >"$world/audit.txt" || true
lines laminator >"$world/laminator.txt" || true
while read -r id _; do
  echo "disc $id"
  lines disc "$id" || true
done <"$world/discs.txt" >"$world/histories.txt"
lines events >"$out/simulator-events.txt" || true
cp "${data}"*.dbg* "$out/" 2>/dev/null || true

echo
echo "== $(basename "$program") ended: exit $rc after $took s"
echo "Discs the run touched (the simulator's record of each, then its history in ms since the simulator started):"
touched=0
while read -r id rest; do
  hist=$(sed -n "/^disc $id\$/,/^disc /{/^disc /d;p}" "$world/histories.txt")
  [ "$(wc -l <<<"$hist")" -le 1 ] && continue
  touched=$((touched + 1))
  echo "  $id $rest"
  sed 's/^/      /' <<<"$hist"
done <"$world/discs.txt"
[ "$touched" -gt 0 ] || echo "  none"
echo "Audit (the simulator's: incidents and broken invariants):"
sed 's/^/  /' "$world/audit.txt"
status=$rc
grep -qx 'result=clean' "$world/audit.txt" || { [ "$status" = 0 ] && status=1; }
echo "$out"
exit "$status"
