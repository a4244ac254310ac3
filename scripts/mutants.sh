#!/usr/bin/env bash
# make mutants: plants each mutant of tests/mutants/ in a scratch copy of the
# tree, builds it there and runs the test entries and fault-matrix cells the
# mutant names against it; a mutant that every one of them passes has
# survived. Writes tests/mutants/results.txt and the report docs/mutants.md.
#
#   scripts/mutants.sh [--only NAME[,NAME...]] [--fast] [--arch all|x64|x86]
#                      [--slots N] [--lanes N] [--jobs N] [--scratch DIR] [--no-record]
#
# --only runs some mutants; --fast the test command's subset (each mutant of
# it with only its "fast:" entries); --arch x64 its x64 entries and cells,
# --arch x86 its x86 entries (default all). --slots is the workstation slots of the
# whole run (default: scripts/slots, at most 8), shared by --lanes scratch
# trees (default: one per two slots) that each plant one mutant at a time,
# side by side. --jobs is the build's parallelism (default 6; builds take
# turns). --scratch is where the scratch trees live (default build/mutants):
# each lane is a copy of the tree with builds and workstation slots of its
# own, kept between runs so that a mutant costs the objects it changes and
# the links. --no-record leaves the results and the report alone (the test
# command's entry).
#
# Each lane first runs every entry and cell of the run's mutants on its tree
# unmutated (its control, once per run). A mutant is killed only where an
# entry or cell failed whose control passed, and failed at the verdict meant
# for it (an "expect:" pattern of its file finds the failure); a missing
# entry, a cell without a result, a time-out or a failed control is an
# error, never a kill, and a failure at another verdict is "unexpected".
#
# Exit status: 0 when every mutant run was killed (or named only entries
# that are disabled here: x86 ones where no 32-bit program runs); 1 when
# one survived, failed only at another verdict, met an error, no longer
# applies or does not build; 2 for a bad call.
set -uo pipefail
# The whole script is read before it runs (a brace group), so that an edit
# of this file during a run cannot change the run.
{
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
only=""
fast=0
arch=all
slots=""
lanes=""
jobs=6
scratch=$root/build/mutants
record=1
usage="usage: scripts/mutants.sh [--only NAME[,NAME...]] [--fast] [--arch all|x64|x86] [--slots N] [--lanes N] [--jobs N] [--scratch DIR] [--no-record]"
while [ $# -gt 0 ]; do
  case "$1" in
    --only) only=$2; shift 2 ;;
    --fast) fast=1; shift ;;
    --arch) arch=$2; shift 2 ;;
    --slots) slots=$2; shift 2 ;;
    --lanes) lanes=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --scratch) scratch=$2; shift 2 ;;
    --no-record) record=0; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
mutant() { python3 "$root/tests/mutants/mutant.py" "$@"; }

# Run inside a test entry of the test command, this run's workstations are its
# own: CTest's slot of the entry must not choose them, nor its display.
for v in $(compgen -v CTEST_RESOURCE_GROUP_); do unset "$v"; done
unset DISPLAY WINEPREFIX TESTBED_SLOT

if [ -z "$slots" ]; then
  slots=$("$root/scripts/slots")
  [ "$slots" -gt 8 ] && slots=8
fi
[[ $slots =~ ^[1-9][0-9]?$ ]] || { echo "mutants: bad slot count '$slots'" >&2; exit 2; }
[[ $jobs =~ ^[1-9][0-9]?$ ]] || { echo "mutants: bad job count '$jobs'" >&2; exit 2; }
[[ $arch =~ ^(all|x64|x86)$ ]] || { echo "mutants: --arch all, x64 or x86" >&2; exit 2; }

if [ -n "$only" ]; then
  names=$(tr , '\n' <<<"$only")
  for n in $names; do mutant field "$n" breaks >/dev/null || exit 2; done
elif [ "$fast" = 1 ]; then
  names=$(mutant list --fast)
else
  names=$(mutant list)
fi
# The entries and cells of one mutant in this run (--fast: its "fast:"
# entries only; --arch: the x64 ones and the cells, or the x86 entries).
entries_of() {
  local e
  for e in $(mutant field "$1" "$([ "$fast" = 1 ] && echo fast || echo entries)"); do
    case $arch in
      x64) [[ $e == x86.* ]] || echo "$e" ;;
      x86) [[ $e == x86.* ]] && echo "$e" ;;
      *) echo "$e" ;;
    esac
  done
}
cells_of() { [ "$fast" = 1 ] || [ "$arch" = x86 ] || mutant field "$1" cells; }

# Only the mutants with entries or cells of this run's architecture.
kept_names=""
for n in $names; do
  [ -n "$(entries_of "$n")$(cells_of "$n")" ] && kept_names+="${kept_names:+ }$n"
done
names=$kept_names
count=$(wc -w <<<"$names")
[ "$count" -gt 0 ] || { echo "mutants: no mutant to run" >&2; exit 2; }
if [ -z "$lanes" ]; then
  lanes=$(( slots / 2 ))
  [ "$lanes" -lt 1 ] && lanes=1
fi
[ "$lanes" -gt "$count" ] && lanes=$count
[ "$lanes" -gt "$slots" ] && lanes=$slots
per_lane=$(( slots / lanes ))

mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
case "$scratch/" in
  "$root/build/native/"*|"$root/build/win64/"|"$root/build/win32/"|"$root/build/pool/"*|"$root/") \
    echo "mutants: the scratch folder must not be a build of the tree's own" >&2; exit 2 ;;
esac
out=$scratch/run
rm -rf "$out"
mkdir -p "$out"
start=$(date +%s)
commit=$(git -C "$root" rev-parse --short=12 HEAD 2>/dev/null || echo none)
tree=clean
[ -n "$(git -C "$root" status --porcelain -- . ':!tests/mutants/results.txt' ':!docs/mutants.md' 2>/dev/null)" ] && tree=changed
echo "mutants: $count mutant(s) in $lanes lane(s) of $per_lane slot(s) each, arch $arch (commit $commit, tree $tree)"

# Builds take turns, each at the whole --jobs.
build_lock=$scratch/build.lock
build() { flock "$build_lock" "$@"; }

# The template Wine prefix the lanes' slots are made from: the tree's own
# build has one once its tests ran (hard links: nothing writes into a
# template); else one is booted here once.
template_for() {
  local dest=$1 src=$root/build/win64/wineprefix.template
  [ -f "$dest/system.reg" ] && return 0
  (
    flock 8
    if [ ! -f "$src/system.reg" ]; then
      src=$scratch/seed/wineprefix.template
      if [ ! -f "$src/system.reg" ]; then
        "$root/scripts/bench" up "$scratch/seed/wineprefix" >/dev/null 2>&1
        "$root/scripts/bench" down "$scratch/seed/wineprefix" >/dev/null 2>&1
      fi
    fi
    [ -f "$src/system.reg" ] || { echo "mutants: no template Wine prefix" >&2; exit 1; }
    rm -rf "$dest"
    mkdir -p "$(dirname "$dest")"
    cp -al "$src" "$dest"
  ) 8>"$scratch/template.lock"
}

# The builds of a lane's tree: the native testbed programs the workstation
# needs, win64, and win32 when x86 entries are asked for.
build_lane() {
  local t=$1 want_x86=$2 log=$3
  (
    cd "$t" || exit 1
    if [ ! -f build/native/build.ninja ]; then cmake --preset native >/dev/null || exit 1; fi
    build cmake --build build/native -j "$jobs" --target autoloader-sim account || exit 1
    if [ ! -f build/win64/build.ninja ]; then
      cmake --preset win64 -DZANTRO_WORKSTATION_SLOTS="$per_lane" >/dev/null || exit 1
    fi
    build cmake --build build/win64 -j "$jobs" || exit 1
    if [ "$want_x86" = 1 ]; then
      if [ ! -f build/win32/build.ninja ]; then
        cmake --preset win32 -DZANTRO_WORKSTATION_SLOTS="$per_lane" >/dev/null || exit 1
      fi
      build cmake --build build/win32 -j "$jobs" || exit 1
    fi
  ) >>"$log" 2>&1
}

# An entry's output in CTest's log (the test program's lines).
output_of() {
  awk -v name="$2" '
    $0 ~ "^[0-9]+/[0-9]+ Testing: " name "$" { on = 1; next }
    on && /^<end of output>$/ { exit }
    on && /^Output:$/ { out = 1; next }
    on && out && !/^-+$/ { print }' "$1"
}

# The first failed check of an entry's output: a test program's first
# failure with what follows it, else the entry's last words.
check_of() {
  awk '
    { line[n++] = $0 }
    END {
      for (i = 0; i < n; i++) if (line[i] ~ /: Failure$/) {
        loc = line[i]; sub(/: Failure$/, "", loc); sub(/.*[\\\/]/, "", loc)
        s = loc ":"
        for (k = i + 1; k < n && k < i + 6; k++) { if (line[k] ~ /: Failure$/ || line[k] ~ /^\[/) break; t = line[k]; gsub(/^ +| +$/, "", t); if (t != "") s = s " " t }
        print s; exit
      }
      for (i = n - 1; i >= 0; i--) { t = line[i]; gsub(/^ +| +$/, "", t); if (t ~ /^\[ RUN +\]/) { sub(/^\[ RUN +\] */, "in ", t); print t; exit } if (t != "" && t !~ /^\[ *(PASSED|FAILED|OK|=+|-+) *\]/) { print t; exit } }
    }' "$1" | tr '\t' ' ' | cut -c1-240
}

# Runs entries and cells in a lane's tree as it stands, side by side in the
# lane's slots; writes DIR/TARGET.status (passed, failed, timeout, missing,
# not-run, no-result) and DIR/TARGET.out (an entry's output, a cell's result
# line or its log's end) for each entry and each cell:NAME.
run_set() {
  local lane=$1 entries=$2 cells=$3 dir=$4 t=$1/tree want_x86=0 e c pool=$1/pool
  mkdir -p "$dir"
  for e in $entries; do [[ $e == x86.* ]] && want_x86=1; done
  if [ -n "$entries" ]; then
    mkdir -p "$pool"
    {
      echo "subdirs(\"$t/build/win64\")"
      [ "$want_x86" = 1 ] && echo "subdirs(\"$t/build/win32\")"
    } >"$pool/CTestTestfile.cmake"
    {
      printf '{ "version": { "major": 1, "minor": 0 },\n  "local": [ { "workstation": [\n'
      for ((i = 0; i < per_lane; i++)); do
        printf '    { "id": "%d", "slots": 1 }%s\n' "$i" "$([ $i -lt $((per_lane - 1)) ] && echo ,)"
      done
      printf '  ] } ]\n}\n'
    } >"$pool/slots.json"
    local re
    re="^($(tr ' ' '\n' <<<"$entries" | sed 's/\./\\./g' | paste -sd '|' -))\$"
    rm -f "$pool/Testing/Temporary/LastTest.log"
    ctest --test-dir "$pool" -R "$re" -j "$per_lane" --resource-spec-file "$pool/slots.json" \
          --output-on-failure >"$dir/ctest.txt" 2>&1
    cp "$pool/Testing/Temporary/LastTest.log" "$dir/LastTest.log" 2>/dev/null
    for e in $entries; do
      local line st
      line=$(grep -E "Test +#[0-9]+: $(sed 's/\./\\./g' <<<"$e") \.* *" "$dir/ctest.txt" | tail -n 1)
      output_of "$dir/LastTest.log" "$e" >"$dir/$e.out" 2>/dev/null
      if [ -z "$line" ]; then st=missing
      elif grep -q 'Not Run' <<<"$line"; then st=not-run
      elif grep -q ' Passed ' <<<"$line"; then st=passed
      elif grep -q 'Timeout' <<<"$line"; then st=timeout
      else st=failed
      fi
      echo "$st" >"$dir/$e.status"
    done
  fi
  if [ -n "$cells" ]; then
    local s=0 pids=()
    for c in $cells; do
      (
        export WINEPREFIX=$t/build/win64/wineprefix TESTBED_SLOT=$s
        export FAULTS_RESULTS="Z:$(tr / '\\' <<<"$dir/cell-$c.txt")"
        rm -f "$dir/cell-$c.txt"
        "$t/testbed/workstation" run --config four-drive-laminator -- "$t/build/win64/tests/faults/faults_test.exe" \
          --gtest_filter="All/Matrix.Cell/$c" >"$dir/cell-$c.log" 2>&1
      ) &
      pids+=($!)
      s=$(( (s + 1) % per_lane ))
      if [ "$s" = 0 ]; then wait "${pids[@]}"; pids=(); fi
    done
    [ "${#pids[@]}" -gt 0 ] && wait "${pids[@]}"
    WINEPREFIX=$t/build/win64/wineprefix "$t/testbed/workstation" down --all >/dev/null 2>&1
    for c in $cells; do
      local l
      l=$(awk -v c="$c" '$1 == "cell" && $2 == c' "$dir/cell-$c.txt" 2>/dev/null | tail -n 1)
      if [ -z "$l" ]; then
        echo no-result >"$dir/cell:$c.status"
        grep -v '^ *$' "$dir/cell-$c.log" | tail -n 1 | cut -c1-160 >"$dir/cell:$c.out"
      else
        echo "$l" >"$dir/cell:$c.out"
        [ "$(awk '{print $3}' <<<"$l")" = held ] && echo passed >"$dir/cell:$c.status" || echo failed >"$dir/cell:$c.status"
      fi
    done
  fi
}

# What one target's failure says, in one line.
why_of() {
  local dir=$1 target=$2
  case $target in
    cell:*) sed -n 's/.* why=\(.*\)$/\1/p' "$dir/$target.out" | sed 's/ \(evidence\|first-window\)=.*//' | cut -c1-200 ;;
    *) check_of "$dir/$target.out" ;;
  esac
}

# The control of a lane: the unmutated tree, built, and every entry and cell
# of the run's mutants run once in it ($lane/control). A mutant's failure
# counts only where its control passed.
control_lane() {
  local lane=$1 t=$1/tree log=$1/control.log n e c all_e="" all_c="" want_x86=0
  rm -rf "$lane/control"
  mkdir -p "$lane/control"
  for n in $names; do
    all_e+=" $(entries_of "$n" | paste -sd ' ' -)"
    all_c+=" $(cells_of "$n")"
  done
  all_e=$(tr ' ' '\n' <<<"$all_e" | awk 'NF && !s[$0]++' | paste -sd ' ' -)
  all_c=$(tr ' ' '\n' <<<"$all_c" | awk 'NF && !s[$0]++' | paste -sd ' ' -)
  for e in $all_e; do [[ $e == x86.* ]] && want_x86=1; done
  : >"$log"
  local t0
  t0=$(date +%s)
  mutant sync "$root" "$t" >>"$log" 2>&1 || { echo "the scratch tree could not be made" >"$lane/control/error"; return; }
  build_lane "$t" "$want_x86" "$log" || { echo "the unmutated tree does not build: $(grep -m1 -E 'error:|Error ' "$log" | cut -c1-160)" >"$lane/control/error"; return; }
  template_for "$t/build/win64/wineprefix.template" || { echo "no template Wine prefix" >"$lane/control/error"; return; }
  run_set "$lane" "$all_e" "$all_c" "$lane/control"
  local bad=""
  for e in $all_e $(sed 's/[^ ][^ ]*/cell:&/g' <<<"$all_c"); do
    st=$(cat "$lane/control/$e.status" 2>/dev/null || echo missing)
    [ "$st" = passed ] || [ "$st" = not-run ] || bad+="${bad:+; }$e: $st $(why_of "$lane/control" "$e")"
  done
  echo "mutants: control of $(basename "$lane"): $(wc -w <<<"$all_e") entries, $(wc -w <<<"$all_c") cells in $(( $(date +%s) - t0 )) s${bad:+; failed: $bad}"
  echo "${bad:-passed}" >"$lane/control/summary"
}

# One mutant in one lane; writes its result line to $out/NAME.result.
run_mutant() {
  local name=$1 lane=$2 t=$2/tree log=$out/$1.log t0 entries cells want_x86 e dir=$out/$1.d
  t0=$(date +%s)
  entries=$(entries_of "$name" | paste -sd ' ' -)
  cells=$(cells_of "$name")
  want_x86=0
  for e in $entries; do [[ $e == x86.* ]] && want_x86=1; done
  result() {
    printf '%s\t%s\t%ss\tdate=%s\tcommit=%s\ttree=%s\tslots=%s\tarch=%s\t%s\n' "$name" "$1" $(( $(date +%s) - t0 )) \
      "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$commit" "$tree" "$per_lane" "$arch" "$2" >"$out/$name.result"
    echo "mutants: $name $1 ($(( $(date +%s) - t0 )) s)${2:+: $2}"
  }
  if [ -f "$lane/control/error" ]; then
    result error "control: $(cat "$lane/control/error")"
    return
  fi
  : >"$log"
  mutant sync "$root" "$t" >>"$log" 2>&1 || { result error "the scratch tree could not be made"; return; }
  if ! mutant apply "$name" "$t" >>"$log" 2>&1; then
    result stale "$(grep 'does not apply' "$log" | head -n 3 | sed 's/^mutant [^:]*: //' | paste -sd ';' -)"
    return
  fi
  if ! build_lane "$t" "$want_x86" "$log"; then
    result unbuilt "$(grep -m1 -E 'error:|Error ' "$log" | cut -c1-200)"
    return
  fi
  template_for "$t/build/win64/wineprefix.template" || { result error "no template Wine prefix"; return; }
  rm -rf "$dir"
  run_set "$lane" "$entries" "$cells" "$dir"

  # Each target: a kill only where its control passed and its failure is the
  # verdict meant for the mutant (an expect pattern finds it); a missing
  # entry, a missing result, a time-out or a failed control is an error.
  local killers="" passed="" errors="" unexpected="" notrun="" control="" target st cst why hit
  for target in $entries $(sed 's/[^ ][^ ]*/cell:&/g' <<<"$cells"); do
    st=$(cat "$dir/$target.status" 2>/dev/null || echo missing)
    cst=$(cat "$lane/control/$target.status" 2>/dev/null || echo missing)
    control+="${control:+ }$target=$cst"
    if [ "$st" = not-run ]; then notrun+="${notrun:+ }$target"; continue; fi
    if [ "$cst" != passed ]; then errors+="${errors:+; }$target: control $cst"; continue; fi
    case $st in
      passed) passed+="${passed:+ }$target" ;;
      missing) errors+="${errors:+; }$target: no such entry" ;;
      no-result) errors+="${errors:+; }$target: no result ($(cut -c1-120 "$dir/$target.out"))" ;;
      timeout) errors+="${errors:+; }$target: timed out ($(why_of "$dir" "$target"))" ;;
      failed)
        why=$(why_of "$dir" "$target")
        if hit=$(mutant match "$name" "$target" "$dir/$target.out"); then
          killers+="${killers:+; }$target: $(cut -c1-200 <<<"$hit" | tr '\t' ' ')"
        else
          unexpected+="${unexpected:+; }$target: ${why:-failed}"
        fi ;;
    esac
  done
  local extra="${passed:+	passed=$passed}${unexpected:+	unexpected=$unexpected}${errors:+	errors=$errors}${notrun:+	not-run=$notrun}	control=$control"
  if [ -n "$killers" ]; then
    result killed "killed-by=$killers$extra"
  elif [ -n "$errors" ]; then
    result error "${extra#	}"
  elif [ -n "$unexpected" ]; then
    result unexpected "${extra#	}"
  elif [ -z "$passed" ]; then
    # Every entry named is disabled here (x86 entries where no 32-bit
    # program runs): nothing was judged.
    result not-run "${extra#	}"
  else
    result survived "${extra#	}"
  fi
}

# One worker per lane, each taking the next mutant of a shared queue.
queue=$out/queue
printf '%s\n' $names >"$queue"
take() {
  (
    flock 9
    local n
    n=$(head -n 1 "$queue")
    [ -n "$n" ] && sed -i 1d "$queue"
    echo "$n"
  ) 9>"$queue.lock"
}
lane_down() { WINEPREFIX=$1/tree/build/win64/wineprefix "$root/testbed/workstation" down --all >/dev/null 2>&1; }
finish() {
  local p k
  for p in $(jobs -p); do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  for ((k = 1; k <= lanes; k++)); do
    [ -d "$scratch/lane-$k/tree/testbed" ] && lane_down "$scratch/lane-$k"
  done
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

for ((k = 1; k <= lanes; k++)); do
  (
    lane=$scratch/lane-$k
    mkdir -p "$lane/tree"
    control_lane "$lane"
    while :; do
      n=$(take)
      [ -n "$n" ] || break
      run_mutant "$n" "$lane"
    done
  ) &
done
wait

elapsed=$(( $(date +%s) - start ))
cat "$out"/*.result >"$out/results.txt" 2>/dev/null
killed=$(awk -F'\t' '$2 == "killed"' "$out/results.txt" | wc -l)
notrun=$(awk -F'\t' '$2 == "not-run"' "$out/results.txt" | wc -l)
bad=$(awk -F'\t' '$2 != "killed" && $2 != "not-run"' "$out/results.txt" | wc -l)
missing=$(( count - killed - notrun - bad ))
controls=""
for ((k = 1; k <= lanes; k++)); do
  controls+="${controls:+ }lane-$k:$( (cat "$scratch/lane-$k/control/error" 2>/dev/null || cat "$scratch/lane-$k/control/summary" 2>/dev/null || echo none) | tr '\t ' '__' | cut -c1-300)"
done
runline="run	$(date -u +%Y-%m-%dT%H:%M:%SZ)	${elapsed}s	mutants=$count	killed=$killed	other=$((bad + missing))	lanes=$lanes	slots=$slots	set=$([ "$fast" = 1 ] && echo fast || echo "${only:-all}")	arch=$arch	commit=$commit	tree=$tree	control=$controls"
if [ "$record" = 1 ]; then
  kept=$root/tests/mutants/results.txt
  touch "$kept"
  # Every mutant's last result per architecture set (a result for all
  # replaces the x64 and x86 ones, and either replaces one for all); the run
  # lines, one for each run.
  python3 - "$kept" "$out/results.txt" "$runline" >"$out/kept.txt" <<'PY' && mv "$out/kept.txt" "$kept"
import sys
def arch(f):
    return next((x[5:] for x in f if x.startswith("arch=")), "all")
kept = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]
new = [l.rstrip("\n").split("\t") for l in open(sys.argv[2]) if l.strip()]
fresh = {(f[0], arch(f)) for f in new}
def replaced(f):
    a = arch(f)
    return any(n == f[0] and (b == a or "all" in (a, b)) for n, b in fresh)
runs = [f for f in kept if f[0] == "run"] + [sys.argv[3].split("\t")]
rest = [f for f in kept if f[0] != "run" and not replaced(f)] + new
for f in runs + rest:
    print("\t".join(f))
PY
  python3 "$root/tests/mutants/report.py" "$kept" >"$root/docs/mutants.md"
fi
echo "mutants: $killed killed, $((bad + missing)) not killed (survived, stale, unbuilt or unfinished)$([ "$notrun" -gt 0 ] && echo ", $notrun not run (entries disabled here)") of $count in ${elapsed} s"
awk -F'\t' '$2 != "killed" { print "  " $1 ": " $2 " " $NF }' "$out/results.txt"
[ $(( killed + notrun )) -eq "$count" ]
exit
}
