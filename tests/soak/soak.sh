#!/usr/bin/env bash
# The soak: many discs through the recording host on four recorders, with
# faults drawn at random from the simulator's fault table, and a person at
# the machine who fixes what a person would fix; at the end every disc must be
# accounted for by the simulator's own records.
#
#   tests/soak/soak.sh [--discs N] [--seed S] [--speed F] [--out DIR]
#   (make soak [SEED=S] [DISCS=N])
#
# - Jobs of 4 discs (one per recorder), each run by the recording host
#   (testbed/host/recording-host.exe: loads Zantro.dll and calls its exports)
#   inside the simulated workstation (four recorders, printer, laminator),
#   strict pacing on. Each disc is recorded, printed and laminated, unless its
#   recording is drawn to fail: it is then rejected.
# - Before each job 0 to 2 faults are drawn from the table below and placed
#   with "on <robot command> <n>" / "on call <stand-in> <part> <n>" rules.
#   Everything is drawn from one generator seeded with the seed, which is
#   printed first: the same seed draws the same run.
# - The person: the operator (operator.exe) answers the boxes (the job's
#   reminder and printer choice with OK; Retry, Yes or OK after 4 s, time to
#   fix the cause first); a watcher at the machine, once a fault has shown for
#   a moment, does what the robot's texts ask: Pick or Pause and Pick for a
#   robot error, bin 4 refilled when empty, the printer switched back on or
#   out of error, the laminator's cover opened and closed, a disc that fell
#   picked up and set aside. In some jobs (drawn) the person presses "ABORT
#   Job" at the first error dialog instead; any error dialog still up after a
#   minute is aborted too. After an aborted job the person takes what the job
#   left in the machine out and sets it aside.
# - At the end: every disc that left the input bin is finished on the output
#   bin (recorded, printed, laminated exactly once), rejected (unprinted), or
#   set aside by the person; nothing lies in the machine or on the floor; no
#   disc recorded, printed or laminated twice; no incident but the falls the
#   faults made. The numbers (discs, faults drawn and met, jobs aborted, wall
#   time) and the result are printed; exit 0 when every disc is accounted for.
#
# The driver's own waits are real; --speed (default 10) shortens only the
# simulated mechanics.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

discs=${DISCS:-100}
seed=${SEED:-}
speed=10
out=
while [ $# -gt 0 ]; do
  case $1 in
    --discs) discs=$2; shift 2;;
    --seed) seed=$2; shift 2;;
    --speed) speed=$2; shift 2;;
    --out) out=$2; shift 2;;
    *) echo "usage: tests/soak/soak.sh [--discs N] [--seed S] [--speed F] [--out DIR]" >&2; exit 2;;
  esac
done
[ -n "$seed" ] || seed=$(( $(od -An -tu4 -N4 /dev/urandom | tr -d ' ') % 1000000 ))
[[ $seed =~ ^[0-9]+$ && $discs =~ ^[0-9]+$ ]] || { echo "soak: seed and discs are numbers" >&2; exit 2; }
echo "soak: seed $seed, $discs discs (repeat: make soak SEED=$seed DISCS=$discs)"

# The generator: bash's own, seeded; every draw comes from it, in order.
RANDOM=$seed
# (in this shell: bash seeds a subshell's generator anew, so a draw in $(...)
# would not repeat from the seed)
draw() { R=$(( RANDOM % $1 )); }

build=${SOAK_BUILD:-$root/build/win64}
# A workstation of its own (prefix build/soak/wineprefix unless WINEPREFIX
# names one), so that test runs taking their slots down leave it alone.
export WINEPREFIX=${WINEPREFIX:-$root/build/soak/wineprefix}
ws=$root/testbed/workstation
config=four-drive-laminator
out=${out:-$root/build/soak/run-$(date +%Y%m%d-%H%M%S)-seed$seed}
mkdir -p "$out/jobs"
out=$(cd "$out" && pwd)
ctl() { "$ws" ctl "$@"; }
lines() { ctl "$@" | sed '1d'; }
winpath() { echo "Z:${1//\//\\}"; }
for f in "$build/testbed/host/recording-host.exe" "$root/build/native/testbed/autoloader/autoloader-sim"; do
  [ -e "$f" ] || { echo "soak: $f is not built (cmake --build --preset native / win64)" >&2; exit 2; }
done

# A workstation this run brings up, it takes down again; the person's
# watcher ends with the run.
owned=0
"$ws" status >/dev/null 2>&1 || owned=1
watcher=
finish() {
  [ -n "$watcher" ] && kill "$watcher" 2>/dev/null
  [ "$owned" = 1 ] && { "$ws" down >/dev/null 2>&1 || true; }
  return 0
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

"$ws" up --config "$config" >/dev/null || exit 1
ctl reset >/dev/null
ctl set speed "$speed" >/dev/null
ctl set strict-pacing 1 >/dev/null
ctl set lam-counter 16777215 >/dev/null
data=$("$ws" fresh "soak-$$" | tail -n 1)
mapfile -t serials < <(lines world | sed -n 's/^recorder [A-D] .* serial=\([^ ]*\).*/\1/p')
{
  printf '[PORTS]\r\n'
  for i in 1 2 3 4; do printf 'Drive%dSerial=%s\r\n' "$i" "${serials[$((i - 1))]}"; done
} >"${data}ZANTRO_ZX.INI"
sample=$root/samples/DISC.PRN

# The fault table: name | rule (%N: the occurrence, %U: a recorder unit).
faults=(
  "frame garbage|on _PICK %N fault garbage before 5a5a 2"
  "frame checksum|on _PICK %N fault checksum 2"
  "frame length|on _PICK %N fault length 9 1"
  "frame delay|on _PICK %N fault delay 900 2"
  "move error|on _PICK %N fault move-error"
  "error E|on _PICK %N fault error E"
  "mispick|on _PICK %N fault mispick"
  "drop-disc|on _PICK %N fault drop-disc"
  "tray jam|on call engine MoveTray %N fault tray-jam %U 1"
  "tray lie|on call engine MoveTray %N fault tray-lie %U 1"
  "printer offline|on call spooler \"enddoc printer\" %N fault printer-offline on"
  "printer error|on call spooler \"enddoc printer\" %N fault printer-error on"
  "printer cable|on call spooler \"enddoc printer\" %N fault printer-cable on"
  "printer tray jam|on _PTO %N fault printer-tray-jam 1"
  "printer no eject|on call spooler \"enddoc printer\" %N fault printer-no-eject 1"
  "laminator error|on call spooler \"enddoc laminator\" %N fault laminator-error 04"
  "laminator lose|on call spooler \"enddoc laminator\" %N fault laminator-lose 1"
  "laminator silent|on call spooler \"enddoc laminator\" %N fault laminator-silent on"
  "laminator drop|on call spooler \"enddoc laminator\" %N fault laminator-drop"
  "spooler start printer|on call spooler \"start printer\" %N fault spooler start printer 1"
  "spooler write laminator|on call spooler \"start laminator\" %N fault spooler write laminator 1"
)

# The person at the machine, while a job runs: looks every half second and
# fixes a fault once it has shown for about two seconds.
person() {
  local log=$1 seen_err=0 seen_prn=0 seen_lam=0 st err p l
  while :; do
    sleep 0.5
    st=$(ctl status 2>/dev/null) || continue
    # A disc on the floor: one that fell off the laminator's tray goes back
    # into it (the driver's box asks for that, then Retry); any other is
    # picked up and set aside.
    for d in $(lines world 2>/dev/null | sed -n 's/^floor discs=//p' | tr ',' ' '); do
      if lines disc "$d" 2>/dev/null | tail -n 1 | grep -q 'fell off the laminator tray' \
         && ctl put "$d" laminator >/dev/null 2>&1; then
        echo "put $d back into the laminator tray" >>"$log"
      else
        ctl take floor >/dev/null 2>&1 && echo "set aside $d from the floor" >>"$log"
      fi
    done
    err=$(sed -n 's/.* error=\(.\).*/\1/p' <<<"$st")
    case $err in
      A|C|D|E|F)
        seen_err=$((seen_err + 1))
        if [ "$seen_err" -ge 4 ]; then
          if [ "$err" = A ]; then ctl load bin4 20 >/dev/null 2>&1; echo "refilled bin 4" >>"$log"; fi
          case $err in
            A|F) ctl button pick >/dev/null 2>&1; echo "pressed Pick for error $err" >>"$log";;
            *) ctl button pause+pick >/dev/null 2>&1; echo "pressed Pause and Pick for error $err" >>"$log";;
          esac
          seen_err=0
        fi;;
      *) seen_err=0;;
    esac
    p=$(lines printer 2>/dev/null | grep -E '^(offline=1|cable=unplugged|error=1)$' | head -n1)
    if [ -n "$p" ]; then
      seen_prn=$((seen_prn + 1))
      if [ "$seen_prn" -ge 6 ]; then
        ctl fault printer-offline off >/dev/null 2>&1
        ctl fault printer-cable off >/dev/null 2>&1
        ctl fault printer-error off >/dev/null 2>&1
        echo "put the printer right ($p)" >>"$log"; seen_prn=0
      fi
    else seen_prn=0; fi
    l=$(lines laminator 2>/dev/null | grep -E '^(error=[0-9a-f]*[1-9a-f][0-9a-f]*|silent=1)$' | head -n1)
    if [ -n "$l" ]; then
      seen_lam=$((seen_lam + 1))
      if [ "$seen_lam" -ge 6 ]; then
        ctl fault laminator-silent off >/dev/null 2>&1
        ctl fault laminator-cover open >/dev/null 2>&1
        ctl fault laminator-cover closed >/dev/null 2>&1
        echo "put the laminator right ($l)" >>"$log"; seen_lam=0
      fi
    else seen_lam=0; fi
  done
}

start=$(date +%s)
jobs=$(( (discs + 3) / 4 ))
n_faults=0 n_met=0 n_aborted=0 n_cancel=0 n_hung=0 n_left=0 disc_no=0
: >"$out/faults.txt"
for ((j = 1; j <= jobs; j++)); do
  k=$(( discs - disc_no )); [ "$k" -gt 4 ] && k=4
  jd=$out/jobs/job$j
  mkdir -p "$jd"
  # Enough blank discs in bin 4 for this job (the person loads them between jobs).
  have=$(ctl count bin4 | sed 's/^ok //')
  [ "${have:-0}" -lt 12 ] && ctl load bin4 $(( 30 - have )) >/dev/null

  # This job's draws: the faults, which recordings fail, whether the person cancels.
  draw 10; nf=$(( R < 3 ? 0 : (R < 8 ? 1 : 2) ))
  for ((f = 0; f < nf; f++)); do
    draw ${#faults[@]}; entry=${faults[$R]}
    name=${entry%%|*} rule=${entry#*|}
    draw 4; rule=${rule//%N/$(( R + 1 ))}
    draw 4; rule=${rule//%U/$R}
    # (ctl sends its words joined by blanks: the quotes reach the simulator)
    # shellcheck disable=SC2086
    ctl $rule >/dev/null || echo "soak: the simulator refused: $rule" >&2
    echo "job $j: $name: $rule" >>"$out/faults.txt"
    n_faults=$((n_faults + 1))
  done
  fails=()
  for ((u = 0; u < k; u++)); do draw 10; [ "$R" = 0 ] && fails+=("$u"); done
  cancel=0; draw 8; [ "$R" = 0 ] && cancel=1

  script=$jd/script.txt
  {
    echo "init full"
    echo "begin $k"
    for ((u = 0; u < k; u++)); do echo "move $u 100"; done
    for ((u = 0; u < k; u++)); do
      echo "wait-move $u 600000"
      if [[ " ${fails[*]} " == *" $u "* ]]; then
        echo "# the recording of unit $u fails: rejected"
        echo "move $u 300"
      else
        echo "record $u"
        echo "print $u 2000 0 \"$(winpath "$sample")\" \"\" $((disc_no + u + 1))"
      fi
    done
    for ((u = 0; u < k; u++)); do echo "wait-move $u 900000"; done
    echo "end"
    echo "end-lib"
  } >"$script"
  rules=(--rule "caption=Select a Printer...;press=OK"
         --rule "text=Be sure that the bins are loaded;press=OK"
         --rule "text=begin picking from the Initial input bin;press=Yes"
         # The job's end waiting for its last prints is the error dialog's
         # window with text 140: nothing to fix there, the person waits.
         --rule "exact-text=Waiting for the printing to finish...;leave;name=end-wait")
  [ "$cancel" = 1 ] && { rules+=(--rule "press=ABORT Job;after=3000;times=1;name=cancel"); n_cancel=$((n_cancel + 1)); }
  rules+=(--rule "msgbox;press=Retry;after=4000" --rule "msgbox;press=Yes;after=4000"
          --rule "msgbox;press=OK;after=4000" --rule "press=ABORT Job;after=60000;name=give-up")

  ctl mark "soak: job $j begins" >/dev/null
  person "$jd/person.txt" &
  watcher=$!
  t=$(date +%s)
  rc=0
  "$ws" run --config "$config" --transcript "$(winpath "$jd/operator.jsonl")" "${rules[@]}" \
    -- "$build/testbed/host/recording-host.exe" --timeout 1500000 --log "$(winpath "$jd/host.txt")" \
    "$(winpath "$script")" >/dev/null 2>&1 || rc=$?
  kill "$watcher" 2>/dev/null; wait "$watcher" 2>/dev/null; watcher=
  ctl mark "soak: job $j ends" >/dev/null

  aborted=0
  grep -qE 'Zantro_CheckMoveDisc\([0-9]+\) = 4|Zantro_JobBeginsOrEnds\(.*\) = 0' "$jd/host.txt" 2>/dev/null && aborted=1
  [ "$rc" = 3 ] && { aborted=1; n_hung=$((n_hung + 1)); }
  # A host that did not reach its last line did not end its job.
  tail -n 1 "$jd/host.txt" 2>/dev/null | tr -d '\r' | grep -q '^host: exit' || aborted=1
  # A print the driver could not hand over asks "There was a printer
  # error." with Retry and Cancel while the disc waits in the printer tray;
  # the person answers Retry (the spooler fault is gone by then) and the job
  # goes on. A Cancel would show in the host's polls (4) like any abort.
  [ "$aborted" = 1 ] && n_aborted=$((n_aborted + 1))
  # What the job left in the machine: after an aborted job the person takes
  # it out and sets it aside; after a job that ended well nothing may be left.
  left=$(lines world | awk '/^(picker|recorder|printer-tray|laminator-tray|floor) / {for (i = 1; i <= NF; i++) if ($i ~ /^discs=./) {sub(/^discs=/, "", $i); print $i}}' | tr ',' ' ')
  if [ -n "${left// }" ]; then
    if [ "$aborted" = 0 ]; then
      echo "job $j ended well but left discs in the machine: $left" | tee -a "$out/findings.txt"
      n_left=$((n_left + 1))
    fi
    for place in picker A B C D printer laminator floor; do ctl take "$place" >/dev/null 2>&1; done
  fi
  # The driver carries recorded discs that wait for their print from the
  # output bin onto the input bin; an aborted job leaves them there. The next
  # job's begin tells the operator to take recorded discs out and reload
  # blanks: the person does (bin 4 is the only bin discs are taken from here).
  if [ "$aborted" = 1 ] && lines discs | grep ' place=bin4 ' | grep -qv ' records=0 '; then
    ctl take bin4 >/dev/null 2>&1
    ctl load bin4 20 >/dev/null 2>&1
    echo "job $j: recorded discs left on input bin 4 taken out, bin reloaded" >>"$jd/person.txt"
  fi
  # The machine as a person leaves it for the next job: faults and rules gone,
  # no robot error.
  pending=$(lines rules | grep -c . || true)
  n_met=$(( n_met + nf - pending ))
  ctl rules clear >/dev/null; ctl fault clear >/dev/null
  case $(ctl status) in *" error=."*) ;; *) ctl button pause+pick >/dev/null 2>&1;; esac
  disc_no=$((disc_no + k))
  printf 'job %d: %d discs, %d faults, %s in %d s%s\n' "$j" "$k" "$nf" \
    "$([ "$aborted" = 1 ] && echo aborted || echo done)" "$(( $(date +%s) - t ))" \
    "$([ "$cancel" = 1 ] && echo ", the person cancels")"
done
wall=$(( $(date +%s) - start ))

# ---- Every disc accounted for, from the simulator's records ----
world=$out/world
mkdir -p "$world"
lines discs >"$world/discs.txt"
lines audit >"$world/audit.txt"
lines incidents >"$world/incidents.txt"
lines events >"$world/events.txt"
while read -r id _; do echo "disc $id"; lines disc "$id"; done <"$world/discs.txt" >"$world/histories.txt"
python3 - "$world" "$out/findings.txt" <<'EOF' >"$out/accounting.txt"
import os, re, sys
world, extra = sys.argv[1], sys.argv[2]
discs = {}
for l in open(os.path.join(world, "discs.txt")):
    w = l.split()
    if w:
        discs[w[0]] = dict(x.split("=", 1) for x in w[1:] if "=" in x)
hist, cur = {}, None
for l in open(os.path.join(world, "histories.txt")):
    l = l.rstrip("\n")
    m = re.match(r"^disc (\S+)$", l)
    if m:
        cur = hist.setdefault(m.group(1), [])
    elif cur is not None and l:
        cur.append(l.split(" ", 1)[1] if " " in l else l)
findings = []
if os.path.exists(extra):
    findings += [l.strip() for l in open(extra) if l.strip()]
counts = {"finished": 0, "rejected": 0, "set aside": 0, "untouched": 0}
for d, f in discs.items():
    moved = any(not h.startswith("created in") for h in hist.get(d, []))
    place = f.get("place")
    n = lambda k: int(f.get(k, "0"))
    for k in ("printed", "records", "laminated"):
        if n(k) > 1:
            findings.append(f"{d}: {k} {n(k)} times")
    if not moved:
        counts["untouched"] += 1
    elif place == "bin3":
        counts["finished"] += 1
        if n("records") != 1 or n("printed") != 1 or n("laminated") != 1:
            findings.append(f"{d} on the output bin unfinished: records={n('records')} printed={n('printed')} laminated={n('laminated')}")
    elif place in ("G", "H"):
        counts["rejected"] += 1
        if n("printed") or n("laminated"):
            findings.append(f"{d} rejected but printed={n('printed')} laminated={n('laminated')}")
    elif place == "gone":
        counts["set aside"] += 1
    elif place == "bin4":
        counts["untouched"] += 1  # carried back to the input stack and not used again
        if n("printed") or n("records"):
            findings.append(f"{d} back on the input bin after records={n('records')} printed={n('printed')}")
    else:
        findings.append(f"{d} lost: lies at {place}")
falls = 0
for l in open(os.path.join(world, "audit.txt")):
    l = l.strip()
    if not l or l.startswith("result="):
        continue
    w = l.split()
    if w[0] == "incident" and len(w) > 3 and w[3] == "fall":
        falls += 1
        continue
    if w[0] == "damaged" and "place=gone" in l:
        continue
    findings.append("audit: " + l)
print(f"discs: {counts['finished']} finished on the output bin, {counts['rejected']} rejected, "
      f"{counts['set aside']} set aside by the person, falls made by faults: {falls}")
for f in findings:
    print("FINDING " + f)
print("result: " + ("every disc accounted for" if not findings else f"{len(findings)} findings"))
EOF
{
  echo "seed: $seed"
  echo "discs: $discs in $jobs jobs"
  echo "faults drawn: $n_faults, met by the job: $n_met (faults.txt)"
  echo "jobs aborted: $n_aborted (the person cancelled in $n_cancel jobs; $n_hung ran out of time)"
  echo "jobs that ended well but left discs: $n_left"
  cat "$out/accounting.txt"
  echo "wall time: $((wall / 60)) min $((wall % 60)) s"
  echo "folder: $out"
} | tee "$out/summary.txt"
grep -q '^result: every disc accounted for$' "$out/accounting.txt"
