#!/usr/bin/env bash
# Runs a Windows program of the robot-link tests under Wine against a fresh
# simulated autoloader:
#   with-sim.sh SIMULATOR PREFIX PROGRAM.exe [ARGS...]
# The simulator's pty is linked to COM3 of PREFIX (ROBOT_COM); COM6 is linked
# to a folder, which the system refuses to open as a port (ROBOT_DENIED_COM);
# the control channel's address goes in ROBOT_SIM_CONTROL. The simulator and
# both links are gone when the program has ended.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
sim=${1:?usage: with-sim.sh SIMULATOR PREFIX PROGRAM [ARGS...]}
# PREFIX is slot 0's; a test in another workstation slot uses that slot's.
prefix=$("$root/scripts/bench" prefix "${2:?usage: with-sim.sh SIMULATOR PREFIX PROGRAM [ARGS...]}")
shift 2
com=${ROBOT_COM:-COM3}
denied=${ROBOT_DENIED_COM:-COM6}

if [ ! -x "$sim" ]; then
  echo "with-sim: $sim is not built (build the native preset first)" >&2
  exit 1
fi
# The prefix (and its dosdevices folder) must exist before the link is made;
# 'up' also makes sure that its persistent wineserver runs (a server started by
# the program itself would keep this script's output open).
"$root/scripts/bench" up "$prefix"

# shellcheck source=testbed/shell-helpers.sh
. "$root/testbed/shell-helpers.sh"
work=$(mktemp -d)
cleanup() {
  if [ -f "$work/sim.pid" ]; then
    local pid
    pid=$(cat "$work/sim.pid")
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  if [ -L "$prefix/dosdevices/${denied,,}" ]; then rm -f "$prefix/dosdevices/${denied,,}"; fi
  rm -rf "$work"
}
trap cleanup EXIT

if ! sim_start "$sim" "$prefix/dosdevices/${com,,}" "$work"; then
  echo "with-sim: no answer from the simulator" >&2
  cat "$work/sim.err" >&2
  exit 1
fi
control=$sim_control
ptyline=$sim_pty

mkdir -p "$work/not-a-port"
ln -sfn "$work/not-a-port" "$prefix/dosdevices/${denied,,}"

export ROBOT_SIM_CONTROL=$control ROBOT_COM=$com ROBOT_DENIED_COM=$denied
echo "with-sim: $ptyline on $com, control $control" >&2
set +e
"$root/scripts/wine-run" --prefix "$prefix" "$@"
rc=$?
set -e
exit $rc
