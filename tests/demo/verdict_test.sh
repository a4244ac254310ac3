#!/usr/bin/env bash
# The demo's verdict (testbed/demo/verdict, the exact account of
# testbed/account) can fail: the world a real short demo left (world-short/:
# the simulator's discs, histories, audit and laminator, 1 copy and 2 discs,
# disc 2 rejected) passes, and each changed world below is refused with its
# finding: the discs' lines, the audit, the laminator, and the histories (the
# order of the work, the input bin, the recorder each disc went into, the
# document); with the account's jobs file, an aborted job's disc in work and
# a copy without a print.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
verdict=$here/../../testbed/demo/verdict
good=$here/world-short
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# (the verdict writes the jobs it judged by into the world: a copy is judged)
cp -r "$here/world-short" "$tmp/good"
good=$tmp/good

# The discs of the saved world, by their role.
discs=$good/discs.txt
job1=$(awk '/ records=0/ && / printed=1/ {print $1; exit}' "$discs")
job2=$(awk '/ records=1/ && / printed=1/ {print $1; exit}' "$discs")
reject=$(awk '/ place=[GH] / {print $1; exit}' "$discs")
blank=$(awk '/ place=bin4 / {print $1}' "$discs" | tail -n1)
[ -n "$job1" ] && [ -n "$job2" ] && [ -n "$reject" ] && [ -n "$blank" ] \
  || { echo "world-short lacks a disc of some role ($job1/$job2/$reject/$blank)"; exit 1; }

fail=0
run() { "$verdict" --copies 1 --discs 2 --reject 2 "$1"; }

if out=$(run "$good"); then
  echo "ok   the saved world passes"
else
  echo "FAIL the saved world is refused:"; echo "$out"; fail=1
fi

# case name | file | sed expression | a finding that must be printed
cases=(
  "printed disc on input bin 4|discs.txt|/^$job1 /s/place=bin3/place=bin4/|lies at bin4, not bin3 (the output bin of bin4)"
  "recorded disc on input bin 4|discs.txt|/^$job2 /s/place=bin3/place=bin4/|lies at bin4, not bin3 (the output bin of bin4)"
  "laminated twice|discs.txt|/^$job2 /s/laminated=1/laminated=2/|laminated 2 times, not once"
  "not laminated|discs.txt|/^$job1 /s/laminated=1/laminated=0/|laminated never, not once (with the laminator)"
  "rejected disc printed|discs.txt|/^$reject /s/printed=0/printed=1/|disc $reject: printed once, not never"
  "rejected disc recorded|discs.txt|/^$reject /s/recorded=0 \(.*\)records=0/recorded=1 \1records=1/|disc $reject: recorded once, not never"
  "rejected disc in an output bin|discs.txt|/^$reject /s/place=[GH]/place=bin3/|disc $reject: lies at bin3, not G or H"
  "job-2 disc recorded twice|discs.txt|/^$job2 /s/records=1/records=2/|recorded 2 times, not once"
  "blank disc printed instead of the recorded one|discs.txt|/^$job2 /s/recorded=1 \(.*\)records=1/recorded=0 \1records=0/|disc $job2: recorded never, not once"
  "disc printed twice|discs.txt|/^$job1 /s/printed=1/printed=2/|printed 2 times, not once"
  "a blank disc moved|discs.txt|/^$blank /s/place=bin4/place=bin3/|belongs to no job but lies at bin3, not bin4"
  "audit not clean|audit.txt|s/^result=clean$/incident 7 1.000 pacing _PICK while busy\nresult=1 findings/|audit: incident 7"
  "no laminator fitted|laminator.txt|s/^fitted=1$/fitted=0/|laminated once, not never (without the laminator)"
  # From the histories: the order of the work, the input bin a disc came
  # from, which disc went into which recorder (so which one is the reject),
  # the document printed.
  "printed before it was recorded|histories.txt|/^[0-9.]* recorded in unit 0$/s/^[0-9.]* /99999.000 /|disc $job2: printed before it was recorded"
  "taken from input bin 2|histories.txt|/^disc $job2\$/,/^disc /s/ picked from 4$/ picked from 2/|disc $job2: lies at bin3, not bin4 (the output bin of bin2)"
  "the reject loaded into A, the recorded disc into B|histories.txt|/^disc $reject\$/,/^disc /s/ dropped at B$/ dropped at TMP/;/^disc $job2\$/,/^disc /s/ dropped at A$/ dropped at B/;s/ dropped at TMP$/ dropped at A/|disc $reject: recorded never, not once"
  "printed with another document|histories.txt|/^disc $job2\$/,/^disc /s/ printed with .*DISC.PRN$/ printed with OTHER.PRN/|printed with OTHER.PRN, not DISC.PRN"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name file expr want <<<"$c"
  rm -rf "$tmp/w"; cp -r "$good" "$tmp/w"
  sed -i "$expr" "$tmp/w/$file"
  if cmp -s "$good/$file" "$tmp/w/$file"; then
    echo "FAIL $name: the change did not apply ($expr)"; fail=1; continue
  fi
  if out=$(run "$tmp/w"); then
    echo "FAIL $name: passed"; fail=1
  elif ! grep -qF -- "$want" <<<"$out"; then
    echo "FAIL $name: refused without \"$want\":"; echo "$out" | sed 's/^/     /'; fail=1
  else
    echo "ok   $name: refused"
  fi
done

# The rejected disc is job 2's disc 2 (the first load of unit 1): naming
# another disc number makes the real reject a finished disc that is not.
if "$verdict" --copies 1 --discs 2 --reject 1 "$good" >/dev/null; then
  echo "FAIL the wrong disc taken as the reject: passed"; fail=1
else
  echo "ok   the wrong disc taken as the reject: refused"
fi
# An aborted job (the account's tool on the jobs file itself): job 2's
# first disc in work, recorded, lying in the picker when the job stopped.
tool=${ACCOUNT_TOOL:-$here/../../build/native/testbed/account/account}
rm -rf "$tmp/w"; cp -r "$good" "$tmp/w"
sed -i "/^$job2 /s/place=bin3/place=picker/; /^$job2 /s/printed=1/printed=0/; /^$job2 /s/laminated=1/laminated=0/" "$tmp/w/discs.txt"
sed -i "/^disc $job2\$/,/^disc /{/ printed with /d; / laminated$/d; / picked from S$/d; / dropped at [SE3]$/d; / picked from E$/d}" "$tmp/w/histories.txt"
aborted() {
  { echo "job utility laminate=1"; echo "copy doc=DISC.PRN"
    echo "job recording laminate=1 aborted=1 $1"
    echo "disc unit=0 recorded=1 finish=output done=0 doc=DISC.PRN"
    echo "disc unit=1 recorded=0 finish=reject"
    [ -n "${2:-}" ] && echo "$2"; } >"$tmp/jobs.txt"
  "$tool" "$tmp/jobs.txt" "$tmp/w"
}
# case | told | extra line | expected: pass, or a finding that must be printed
acases=(
  "in work in the picker, a window told of the picker|told=picker||pass"
  "in work in the picker, no window told|||disc $job2: lies at picker, not where a window told"
  "in work in the picker, the window told of the printer|told=printer||disc $job2: lies at picker, not where a window told"
)
for c in "${acases[@]}"; do
  IFS='|' read -r name told extra want <<<"$c"
  out=$(aborted "$told" "$extra"); rc=$?
  if [ "$want" = pass ]; then
    if [ "$rc" = 0 ]; then echo "ok   aborted: $name: passes"; else echo "FAIL aborted: $name: refused:"; echo "$out" | sed 's/^/     /'; fail=1; fi
  elif [ "$rc" = 0 ]; then echo "FAIL aborted: $name: passed"; fail=1
  elif ! grep -qF -- "$want" <<<"$out"; then echo "FAIL aborted: $name: refused without \"$want\":"; echo "$out" | sed 's/^/     /'; fail=1
  else echo "ok   aborted: $name: refused"; fi
done
# Taken away by a person: only from a place a window asked to empty.
sed -i "/^$job2 /s/place=picker/place=gone/" "$tmp/w/discs.txt"
sed -i "/^disc $job2\$/,/^disc /s/^\([0-9.]* dropped at A\)$/\1\n99999.000 taken away from picker by the operator/" "$tmp/w/histories.txt"
out=$(aborted "told=picker" "taken picker"); rc=$?
if [ "$rc" = 0 ]; then echo "ok   aborted: taken from the picker, which a window asked to empty: passes"
else echo "FAIL aborted: taken from the picker, asked: refused:"; echo "$out" | sed 's/^/     /'; fail=1; fi
out=$(aborted "told=picker" ""); rc=$?
if [ "$rc" != 0 ] && grep -qF "lies at gone" <<<"$out"; then echo "ok   aborted: taken from the picker unasked: refused"
else echo "FAIL aborted: taken from the picker unasked: not refused as gone:"; echo "$out" | sed 's/^/     /'; fail=1; fi
# A copy without a print (the account's carry): the saved copy made a
# Laminate Only disc (its print taken out of the world) passes as one, and
# is refused on another bin, printed, not laminated, or as a plain carry.
rm -rf "$tmp/w"; cp -r "$good" "$tmp/w"
sed -i "/^$job1 /s/printed=1/printed=0/" "$tmp/w/discs.txt"
sed -i "/^disc $job1\$/,/^disc /{/ dropped at S$/d; / printed with /d; / picked from S$/d}" "$tmp/w/histories.txt"
carried() {
  { echo "job utility laminate=1"; echo "copy $1"
    echo "job recording laminate=1"
    echo "disc unit=0 recorded=1 finish=output doc=DISC.PRN"
    echo "disc unit=1 recorded=0 finish=reject"; } >"$tmp/jobs.txt"
  "$tool" "$tmp/jobs.txt" "$2"
}
# case | copy line | change to the carried world (sed on discs.txt) | pass, or a finding
ccases=(
  "laminate only|laminate-only=1||pass"
  "laminate only, on input bin 2|laminate-only=1|/^$job1 /s/place=bin3/place=bin2/|lies at bin2, not bin3 (the output bin of bin4)"
  "laminate only, printed|laminate-only=1|/^$job1 /s/printed=0/printed=1/|printed once, not never"
  "laminate only, not laminated|laminate-only=1|/^$job1 /s/laminated=1/laminated=0/|laminated never, not once"
  "a plain carry, laminated|||laminated once, not never"
)
for c in "${ccases[@]}"; do
  IFS='|' read -r name copy expr want <<<"$c"
  rm -rf "$tmp/c"; cp -r "$tmp/w" "$tmp/c"
  [ -n "$expr" ] && sed -i "$expr" "$tmp/c/discs.txt"
  out=$(carried "$copy" "$tmp/c"); rc=$?
  if [ "$want" = pass ]; then
    if [ "$rc" = 0 ]; then echo "ok   carry: $name: passes"; else echo "FAIL carry: $name: refused:"; echo "$out" | sed 's/^/     /'; fail=1; fi
  elif [ "$rc" = 0 ]; then echo "FAIL carry: $name: passed"; fail=1
  elif ! grep -qF -- "$want" <<<"$out"; then echo "FAIL carry: $name: refused without \"$want\":"; echo "$out" | sed 's/^/     /'; fail=1
  else echo "ok   carry: $name: refused"; fi
done
exit $fail
