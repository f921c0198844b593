#!/usr/bin/env bash
# The try-out scripts on the build tree under test ($BUILD) play the
# simulators' script of the operation asked: run.sh's refund on the Ingenico
# pin pad and the pin pad's echo test on the Unipos one answer that
# operation with its amount and exit 0; a simulator that meets a step it did
# not expect makes run.sh, run-tillbridge.sh and run-kassomat.sh exit 1 and
# print that step (here: copies of the scripts whose expected request differs
# from what the library sends); an operation without a script exits 2;
# --keep keeps the work directory and prints its path.
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
: "${BUILD:?BUILD names the build tree}"
fail() { echo "FAIL: $*" >&2; exit 1; }

tmp=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$tmp" "$work"' EXIT
export TMPDIR=$tmp

# run DIR NAME ARGS...: runs DIR/scripts/NAME; out, err, rc.
run() {
  local dir=$1 name=$2
  shift 2
  "$dir/scripts/$name" "$@" >"$work/out" 2>"$work/err"
  rc=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}
left_nothing() { [ -z "$(ls -A "$tmp")" ] || fail "$1 left behind: $(ls -A "$tmp")"; }

# ---- the operation asked, with its amount
run "$root" run.sh "1 3 5000 26"
[ "$rc" -eq 0 ] || fail "refund: exit $rc: $out $err"
[ "$(head -n 1 <<<"$out")" = '0 "OK"' ] || fail "refund's answer: $out"
grep -q '^ВОЗВРАТ ПОКУПКИ' <<<"$out" || fail "refund's receipt: $out"
grep -q '^СУММА 50.00' <<<"$out" || fail "refund's amount on the receipt: $out"
grep -q ',000000000026,400000\*\*\*\*\*\*7899,,5000,,5000,' <<<"$out" || fail "refund's result: $out"
left_nothing run.sh
run "$root" run.sh --pinpad unipos "1 24 0 1"
[ "$rc" -eq 0 ] || fail "unipos echo test: exit $rc: $out $err"
grep -q 'ОПЛАТА\|СУММА' <<<"$out" && fail "the echo test answered as a purchase: $out"

# ---- an operation without a script
run "$root" run.sh "1 9 10000 25"
[ "$rc" -eq 2 ] || fail "operation 9: exit $rc: $out $err"
grep -q 'operation "9" has no script for the ingenico pin pad' <<<"$err" || fail "operation 9: $err"
left_nothing run.sh

# ---- --keep: the path printed, the configuration and the log kept
run "$root" run.sh --keep --pinpad nlk "1 1 10150 27"
[ "$rc" -eq 0 ] || fail "--keep: exit $rc: $out $err"
kept=$(sed -n 's/^run: the work directory is kept: //p' <<<"$err")
[ -n "$kept" ] && [ -f "$kept/res/payvantor.cfg" ] && [ -s "$kept/payvantor.log" ] && [ -f "$kept/nlk.err" ] ||
  fail "--keep: $err $(ls -R "$kept" 2>&1)"
rm -rf "$kept"

# ---- steps the simulators do not expect: a copy of the scripts whose
# Ingenico refund expects 51.00 and whose Unipos purchase expects another
# operation code
copy=$work/tree
mkdir -p "$copy/payvantor/res"
cp -r "$root/scripts" "$copy/"
cp "$root/payvantor/res/payvantor.cfg" "$copy/payvantor/res/"
sed -i 's/@AMOUNT@\\x1B\\x1B$/51.00\\x1B\\x1B/' "$copy/scripts/sims/ingenico/refund.script"
sed -i 's/^take 25=1\t/take 25=26\t/' "$copy/scripts/sims/unipos/purchase.script"

run "$copy" run.sh "1 3 5000 26"
[ "$rc" -eq 1 ] || fail "run.sh on an unexpected step: exit $rc: $out $err"
grep -q '^ingenico_sim: step 1: expected "1\\x1B11\\x1B643\\x1B51.00\\x1B\\x1B", got "1\\x1B11\\x1B643\\x1B50.00' <<<"$err" ||
  fail "run.sh did not print the step: $err"
left_nothing run.sh
run "$copy" run-tillbridge.sh --pinpad unipos
[ "$rc" -eq 1 ] || fail "run-tillbridge.sh on an unexpected step: exit $rc: $out $err"
grep -q '^unipos_sim: step 1: field 25: expected "26", got "1"' <<<"$err" || fail "run-tillbridge.sh: $err"
run "$copy" run-kassomat.sh --pinpad unipos
[ "$rc" -eq 1 ] || fail "run-kassomat.sh on an unexpected step: exit $rc: $out $err"
grep -q '^unipos_sim: step 1: field 25: expected "26", got "1"' <<<"$err" || fail "run-kassomat.sh: $err"
left_nothing run-kassomat.sh
echo "run.sh, run-tillbridge.sh, run-kassomat.sh operations: all checks passed"
