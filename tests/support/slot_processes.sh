# The processes of one workstation slot, for the tests of the scripts that
# bring a workstation up and must take it down (sourced, not run):
#
#   prefix=...                  # the slot's Wine prefix
#   . "$root/tests/support/slot_processes.sh"
#   slot_processes              # "pid command" of each one still there
#   slot_settles N PAUSE        # the ones still there after up to N looks
#                               # PAUSE seconds apart (nothing: all gone)
#
# The kinds of processes a slot has: the simulator, the X server, the
# wineserver and Windows programs (a command line naming a .exe), whose
# environment names the prefix (WINEPREFIX) or whose command line does (the
# simulator's --link). The calling script's own shells carry the prefix too;
# they are none of these kinds.
slot_processes() {
  local d pid cmd exe
  for d in /proc/[0-9]*; do
    pid=${d#/proc/}
    cmd=$(tr '\0' ' ' 2>/dev/null <"$d/cmdline") || continue
    exe=${cmd%% *}; exe=${exe##*/}
    case $exe in
      autoloader-sim|Xvfb|wineserver|wine|wine64|wine64-preloader|wine-preloader) ;;
      *) grep -qi '\.exe' <<<"$cmd" || continue;;
    esac
    if tr '\0' '\n' 2>/dev/null <"$d/environ" | grep -qxF "WINEPREFIX=$prefix" \
       || grep -qF "$prefix/" <<<"$cmd"; then
      echo "$pid $(cut -c1-120 <<<"$cmd")"
    fi
  done
}

slot_settles() {
  local left= _
  for _ in $(seq 1 "$1"); do
    left=$(slot_processes)
    [ -z "$left" ] && break
    sleep "$2"
  done
  echo "$left"
}
