#!/usr/bin/env bash
# make mutants: plants each mutant of tests/mutants/ in a scratch copy of the
# tree, builds it there and runs the test entries and fault-matrix cells the
# mutant names against it; a mutant that every one of them passes has
# survived. Writes tests/mutants/results.txt and the report docs/mutants.md.
#
#   scripts/mutants.sh [--only NAME[,NAME...]] [--fast] [--slots N] [--lanes N]
#                      [--jobs N] [--scratch DIR] [--no-record]
#
# --only runs some mutants; --fast the test command's subset (each mutant of
# it with only its "fast:" entries). --slots is the workstation slots of the
# whole run (default: scripts/slots, at most 8), shared by --lanes scratch
# trees (default: one per two slots) that each plant one mutant at a time,
# side by side. --jobs is the build's parallelism (default 6; builds take
# turns). --scratch is where the scratch trees live (default build/mutants):
# each lane is a copy of the tree with builds and workstation slots of its
# own, kept between runs so that a mutant costs the objects it changes and
# the links. --no-record leaves the results and the report alone (the test
# command's entry).
#
# Exit status: 0 when every mutant run was killed (or named only entries
# that are disabled here: x86 ones where no 32-bit program runs); 1 when
# one survived, no longer applies or does not build; 2 for a bad call.
set -uo pipefail
# The whole script is read before it runs (a brace group), so that an edit
# of this file during a run cannot change the run.
{
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
only=""
fast=0
slots=""
lanes=""
jobs=6
scratch=$root/build/mutants
record=1
usage="usage: scripts/mutants.sh [--only NAME[,NAME...]] [--fast] [--slots N] [--lanes N] [--jobs N] [--scratch DIR] [--no-record]"
while [ $# -gt 0 ]; do
  case "$1" in
    --only) only=$2; shift 2 ;;
    --fast) fast=1; shift ;;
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

if [ -n "$only" ]; then
  names=$(tr , '\n' <<<"$only")
  for n in $names; do mutant field "$n" breaks >/dev/null || exit 2; done
elif [ "$fast" = 1 ]; then
  names=$(mutant list --fast)
else
  names=$(mutant list)
fi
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
echo "mutants: $count mutant(s) in $lanes lane(s) of $per_lane slot(s) each (commit $commit, tree $tree)"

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

# The first failed check of an entry in CTest's log: a test program's first
# failure with what follows it, else the entry's last words.
check_of() {
  local lastlog=$1 entry=$2
  awk -v name="$entry" '
    $0 ~ "^[0-9]+/[0-9]+ Testing: " name "$" { on = 1; next }
    on && /^<end of output>$/ { exit }
    on && /^Output:$/ { out = 1; next }
    on && out && !/^-+$/ { line[n++] = $0 }
    END {
      for (i = 0; i < n; i++) if (line[i] ~ /: Failure$/) {
        loc = line[i]; sub(/: Failure$/, "", loc); sub(/.*[\\\/]/, "", loc)
        s = loc ":"
        for (k = i + 1; k < n && k < i + 6; k++) { if (line[k] ~ /: Failure$/ || line[k] ~ /^\[/) break; t = line[k]; gsub(/^ +| +$/, "", t); if (t != "") s = s " " t }
        print s; exit
      }
      for (i = n - 1; i >= 0; i--) { t = line[i]; gsub(/^ +| +$/, "", t); if (t ~ /^\[ RUN +\]/) { sub(/^\[ RUN +\] */, "in ", t); print t; exit } if (t != "" && t !~ /^\[ *(PASSED|FAILED|OK|=+|-+) *\]/) { print t; exit } }
    }' "$lastlog" | tr '\t' ' ' | cut -c1-240
}

# One mutant in one lane; writes its result line to $out/NAME.result.
run_mutant() {
  local name=$1 lane=$2 t=$2/tree log=$out/$1.log t0 entries cells want_x86 e
  t0=$(date +%s)
  entries=$(mutant field "$name" entries)
  [ "$fast" = 1 ] && entries=$(mutant field "$name" fast)
  cells=$(mutant field "$name" cells)
  [ "$fast" = 1 ] && cells=""
  want_x86=0
  for e in $entries; do [[ $e == x86.* ]] && want_x86=1; done
  result() {
    printf '%s\t%s\t%ss\tdate=%s\tcommit=%s\ttree=%s\tslots=%s\t%s\n' "$name" "$1" $(( $(date +%s) - t0 )) \
      "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$commit" "$tree" "$per_lane" "$2" >"$out/$name.result"
    echo "mutants: $name $1 ($(( $(date +%s) - t0 )) s)${2:+: $2}"
  }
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

  local killers="" passed="" pool=$lane/pool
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
          --output-on-failure >"$out/$name.ctest" 2>&1
    for e in $entries; do
      local line
      line=$(grep -E "Test +#[0-9]+: $(sed 's/\./\\./g' <<<"$e") \.* *" "$out/$name.ctest" | tail -n 1)
      if [ -z "$line" ]; then
        killers+="${killers:+; }$e: not run (no such entry)"
      elif grep -q 'Not Run' <<<"$line"; then
        passed+="${passed:+ }$e(not-run)"
      elif grep -q ' Passed ' <<<"$line"; then
        passed+="${passed:+ }$e"
      else
        local why
        why=$(check_of "$pool/Testing/Temporary/LastTest.log" "$e")
        grep -q 'Timeout' <<<"$line" && why="timed out (${why:-no output})"
        killers+="${killers:+; }$e: $why"
      fi
    done
  fi
  if [ -n "$cells" ]; then
    local c s=0 pids=()
    for c in $cells; do
      (
        export WINEPREFIX=$t/build/win64/wineprefix TESTBED_SLOT=$s
        export FAULTS_RESULTS="Z:$(tr / '\\' <<<"$out/$name.cell-$c.txt")"
        "$t/testbed/workstation" run --config four-drive-laminator -- "$t/build/win64/tests/faults/faults_test.exe" \
          --gtest_filter="All/Matrix.Cell/$c" >"$out/$name.cell-$c.log" 2>&1
      ) &
      pids+=($!)
      s=$(( (s + 1) % per_lane ))
      if [ "$s" = 0 ]; then wait "${pids[@]}"; pids=(); fi
    done
    [ "${#pids[@]}" -gt 0 ] && wait "${pids[@]}"
    WINEPREFIX=$t/build/win64/wineprefix "$t/testbed/workstation" down --all >/dev/null 2>&1
    for c in $cells; do
      local l
      l=$(awk -v c="$c" '$1 == "cell" && $2 == c' "$out/$name.cell-$c.txt" 2>/dev/null | tail -n 1)
      if [ -z "$l" ]; then
        killers+="${killers:+; }cell $c: no verdict ($(grep -v '^ *$' "$out/$name.cell-$c.log" | tail -n 1 | cut -c1-120))"
      elif [ "$(awk '{print $3}' <<<"$l")" = held ]; then
        passed+="${passed:+ }cell:$c"
      else
        killers+="${killers:+; }cell $c: $(sed -n 's/.* why=\(.*\)$/\1/p' <<<"$l" | sed 's/ \(evidence\|first-window\)=.*//' | cut -c1-200)"
      fi
    done
  fi
  if [ -n "$killers" ]; then
    result killed "killed-by=$killers${passed:+	passed=$passed}"
  elif [ -n "$passed" ] && ! tr ' ' '\n' <<<"$passed" | grep -qv '(not-run)$'; then
    # Every entry named is disabled here (x86 entries where no 32-bit
    # program runs): nothing was judged.
    result not-run "passed=$passed"
  else
    result survived "passed=$passed"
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
runline="run	$(date -u +%Y-%m-%dT%H:%M:%SZ)	${elapsed}s	mutants=$count	killed=$killed	other=$((bad + missing))	lanes=$lanes	slots=$slots	set=$([ "$fast" = 1 ] && echo fast || echo "${only:-all}")	commit=$commit	tree=$tree"
if [ "$record" = 1 ]; then
  kept=$root/tests/mutants/results.txt
  touch "$kept"
  # Every mutant's last result; the run lines, one for each run.
  { grep '^run	' "$kept"; echo "$runline"
    cat "$kept" "$out/results.txt" | awk -F'\t' '$1 != "run" && $1 != "" { if (!($1 in l)) o[++m] = $1; l[$1] = $0 }
      END { for (i = 1; i <= m; i++) print l[o[i]] }'
  } >"$out/kept.txt" && mv "$out/kept.txt" "$kept"
  python3 "$root/tests/mutants/report.py" "$kept" >"$root/docs/mutants.md"
fi
echo "mutants: $killed killed, $((bad + missing)) not killed (survived, stale, unbuilt or unfinished)$([ "$notrun" -gt 0 ] && echo ", $notrun not run (entries disabled here)") of $count in ${elapsed} s"
awk -F'\t' '$2 != "killed" { print "  " $1 ": " $2 " " $NF }' "$out/results.txt"
[ $(( killed + notrun )) -eq "$count" ]
exit
}
