# Shell helpers of the scripts that drive the simulated workstation, sourced
# (not run):
#
#   root=...                         # the checkout
#   . "$root/testbed/shell-helpers.sh"
#
#   ctl COMMAND...        one request on the running workstation's control
#                         channel; prints the answer (testbed/workstation ctl)
#   lines COMMAND...      the data lines of a multi-line answer
#   winpath PATH          the Windows name of a Unix path (Wine's drive Z:)
#   end_started           ends, by their ids, the processes this shell
#                         started that still run (for an EXIT trap)
#   sim_start [--own-session] SIM LINK DIR [OPTIONS...]
#                         starts the simulated autoloader SIM with its pty
#                         linked at LINK (--own-session: in a session of its
#                         own, so that it outlives the caller, as the
#                         workstation's does; else it goes with the caller's
#                         process group); DIR gets sim.pid, sim.out, sim.err,
#                         and once it answers, sim_pty and sim_control hold
#                         its pty and control channel; returns 1 when it does
#                         not start within 30 s
#
# $ws is the workstation script unless the caller set it.

ws=${ws:-$root/testbed/workstation}

ctl() { "$ws" ctl "$@"; }

lines() { ctl "$@" | sed '1d'; }

winpath() { echo "Z:$(realpath -m -- "$1" | tr / '\\')"; }

# The processes below process $1, deepest first.
descendants() {
  local c
  for c in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    descendants "$c"
    echo "$c"
  done
}

end_started() {
  local p
  for p in $(descendants $$); do kill -TERM "$p" 2>/dev/null || true; done
  return 0
}

sim_start() {
  local session=()
  if [ "${1:-}" = --own-session ]; then session=(setsid); shift; fi
  local exe=$1 link=$2 dir=$3
  shift 3
  sim_pty= sim_control=
  # The output file exists before the child opens it: the loop below may
  # read it before the child has started. The simulator gets none of the
  # caller's lock descriptors.
  : >"$dir/sim.out"
  "${session[@]}" "$exe" --quiet --link "$link" "$@" >"$dir/sim.out" 2>"$dir/sim.err" </dev/null 8>&- &
  echo $! >"$dir/sim.pid"
  local _
  for _ in $(seq 1 300); do
    sim_pty=$(sed -n 's/^pty: //p' "$dir/sim.out")
    sim_control=$(sed -n 's/^control: //p' "$dir/sim.out")
    [ -n "$sim_pty" ] && [ -n "$sim_control" ] && return 0
    kill -0 "$(cat "$dir/sim.pid")" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}
