#!/usr/bin/env bash
# The try-out scripts on the build tree under test ($BUILD) play the
# simulators' script of the operation asked: run.sh's refund on the Ingenico
# pin pad and the pin pad's echo test on the Unipos one answer that
# operation with its amount and exit 0; a simulator that meets a step it did
# not expect hangs up, so run.sh, run-tillbridge.sh and run-kassomat.sh
# answer no approval, exit 1 and print that step before the answer (here:
# copies of the scripts whose expected request differs from what the
# library sends); a cancel is played as each program sends it (a cancel by
# an RRN without its record goes out as a refund on the Unipos and Orvena
# pin pads, kassomat sends the RRN of its field, tillbridge an RRN of 0) and
# is approved; an operation without a script goes to the library,
# and the simulator declines it; an unknown family is named as such;
# run-tillbridge.sh with options alone takes the default request; --keep
# keeps the work directory and prints its path (serve-sims.sh:
# serve_sims_test.sh).
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
: "${BUILD:?BUILD names the build tree}"
fail() { echo "FAIL: $*" >&2; exit 1; }

tmp=$(mktemp -d)
work=$(mktemp -d)
# The cases end by themselves (each script stops its simulators).
trap 'wait; rm -rf "$tmp" "$work"' EXIT
export TMPDIR=$tmp

# start NAME DIR SCRIPT ARGS...: runs DIR/scripts/SCRIPT in the background
# as case NAME; the cases run side by side.
start() {
  local name=$1 dir=$2 script=$3
  shift 3
  "$dir/scripts/$script" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  echo "$!" >"$work/$name.pid"
}
# start_both NAME DIR SCRIPT ARGS...: as start, with both streams in out, in
# the order they were written.
start_both() {
  local name=$1 dir=$2 script=$3
  shift 3
  : >"$work/$name.err"
  "$dir/scripts/$script" "$@" >"$work/$name.out" 2>&1 &
  echo "$!" >"$work/$name.pid"
}
# result NAME: waits for case NAME; out, err, rc.
result() {
  wait "$(cat "$work/$1.pid")"
  rc=$?
  out=$(cat "$work/$1.out")
  err=$(cat "$work/$1.err")
}

# A copy of the scripts whose Ingenico refund expects 51.00 and whose Unipos
# purchase expects another operation code.
copy=$work/tree
mkdir -p "$copy/payvantor/res"
cp -r "$root/scripts" "$copy/"
cp "$root/payvantor/res/payvantor.cfg" "$copy/payvantor/res/"
sed -i 's/@AMOUNT@\\x1B\\x1B$/51.00\\x1B\\x1B/' "$copy/scripts/sims/ingenico/refund.script"
sed -i 's/^take 25=1\t/take 25=26\t/' "$copy/scripts/sims/unipos/purchase.script"
sed -i 's/^expect=TransactionAmount=@KOPECKS@$/expect=TransactionAmount=5100/' "$copy/scripts/sims/orvena/purchase.script"

start refund "$root" run.sh "1 3 5000 26"
start echo "$root" run.sh --pinpad unipos "1 24 0 1"
start noscript "$root" run.sh "1 9 10000 25"
start longamount "$root" run.sh "1 1 1234567890123 25"
start verifone "$root" run.sh --pinpad verifone
start till_v "$root" run-tillbridge.sh --pinpad nlk -v
start void_refund_unipos "$root" run.sh --pinpad unipos "1 2 10000 25 n 123456789012"
start void_refund_orvena "$root" run.sh --pinpad orvena "1 2 10000 25 n 123456789012"
# kassomat's cancel (its list's item without the padding, its own RRN field)
# and tillbridge's, on the families whose cancel depends on the RRN.
printf '%s\n' "select 1013 02.ОТМЕНА" "set 1010 10000" "click 1012" "print 1053" "exit" >"$work/cancel.kasso"
for f in unipos orvena nlk; do
  start "kasso_cancel_$f" "$root" run-kassomat.sh --pinpad "$f" --script "$work/cancel.kasso"
done
for f in nlk orvena; do
  start "till_cancel_$f" "$root" run-tillbridge.sh --pinpad "$f" 15 1 2 10000 25
done
start bad_orvena "$copy" run.sh --pinpad orvena
start keep "$root" run.sh --keep --pinpad nlk "1 1 10150 27"
start_both bad_run "$copy" run.sh "1 3 5000 26"
start bad_till "$copy" run-tillbridge.sh --pinpad unipos
start bad_kasso "$copy" run-kassomat.sh --pinpad unipos

# ---- the operation asked, with its amount
result refund
[ "$rc" -eq 0 ] || fail "refund: exit $rc: $out $err"
[ "$(head -n 1 <<<"$out")" = '0 "OK"' ] || fail "refund's answer: $out"
grep -q '^ВОЗВРАТ ПОКУПКИ' <<<"$out" || fail "refund's receipt: $out"
grep -q '^СУММА 50.00' <<<"$out" || fail "refund's amount on the receipt: $out"
grep -q ',000000000026,400000\*\*\*\*\*\*7899,,5000,,5000,' <<<"$out" || fail "refund's result: $out"
result echo
[ "$rc" -eq 0 ] || fail "unipos echo test: exit $rc: $out $err"
grep -q 'ОПЛАТА\|СУММА' <<<"$out" && fail "the echo test answered as a purchase: $out"

# ---- an operation without a script: the library gets it, the simulator
# declines whatever reaches it
result noscript
[ "$rc" -eq 1 ] || fail "operation 9: exit $rc: $out $err"
grep -q 'operation "9" has no script for the ingenico pin pad: the line goes to the library' <<<"$err" || fail "operation 9: $err"
head -n 1 <<<"$out" | grep -q '^[0-9]' || fail "operation 9: no answer line: $out"
head -n 1 <<<"$out" | grep -q '^0 ' && fail "operation 9 approved without a script: $out"
# An amount over twelve digits goes to the library too, which refuses it.
result longamount
[ "$rc" -eq 1 ] || fail "an amount of 13 digits: exit $rc: $out $err"
grep -q 'the amount "1234567890123" is no number of kopecks of at most 12 digits: the line goes to the library' <<<"$err" ||
  fail "an amount of 13 digits: $err"
head -n 1 <<<"$out" | grep -q '^985 ' || fail "an amount of 13 digits: $out"

# ---- a pin-pad type the scripts have no family for
result verifone
[ "$rc" -eq 2 ] || fail "verifone: exit $rc: $out $err"
grep -q 'run: --pinpad takes ingenico, castles, unipos, nlk, orvena or yarus' <<<"$err" || fail "verifone: $err"
grep -q 'script\|\*' <<<"$err" && fail "verifone: $err"

# ---- tillbridge with an option alone runs the default request
result till_v
[ "$rc" -eq 0 ] || fail "run-tillbridge.sh -v: exit $rc: $out $err"
grep -qx '0 "OK"' <<<"$out" && grep -q 'ОПЛАТА ПОКУПКИ' <<<"$out" || fail "run-tillbridge.sh -v: $out"

# ---- --keep: the path printed, the configuration and the log kept
result keep
[ "$rc" -eq 0 ] || fail "--keep: exit $rc: $out $err"
kept=$(sed -n 's/^run: the work directory is kept: //p' <<<"$err")
[ -n "$kept" ] && [ -f "$kept/res/payvantor.cfg" ] && [ -s "$kept/payvantor.log" ] && [ -f "$kept/nlk.err" ] ||
  fail "--keep: $err $(ls -R "$kept" 2>&1)"
rm -rf "$kept"

# ---- steps the simulators do not expect
result bad_run
[ "$rc" -eq 1 ] || fail "run.sh on an unexpected step: exit $rc: $out"
grep -q '^ingenico_sim: step 1: expected "1\\x1B11\\x1B643\\x1B51.00\\x1B\\x1B", got "1\\x1B11\\x1B643\\x1B50.00' <<<"$out" ||
  fail "run.sh did not print the step: $out"
grep -q '^0 "' <<<"$out" && fail "run.sh approved after an unexpected step: $out"
grep -q 'ОДОБРЕНО' <<<"$out" && fail "run.sh printed an approval after an unexpected step: $out"
# The mismatch is said before the answer.
said=$(grep -n 'met a step it did not expect' <<<"$out" | head -n 1 | cut -d: -f1)
answer=$(grep -n '^[0-9][0-9]* "' <<<"$out" | head -n 1 | cut -d: -f1)
[ -n "$said" ] && [ -n "$answer" ] && [ "$said" -lt "$answer" ] || fail "the mismatch comes after the answer: $out"
# ---- cancels as each program sends them
for f in unipos orvena; do
  result "void_refund_$f"
  [ "$rc" -eq 0 ] || fail "$f: a cancel by RRN without its record: exit $rc: $out $err"
  grep -q "^run: a cancel by the RRN 123456789012 finds no record .*runs it as a refund on the $f pin pad" <<<"$err" ||
    fail "$f: a cancel by RRN without its record: $err"
  grep -q '^ВОЗВРАТ ПОКУПКИ' <<<"$out" || fail "$f: a cancel by RRN without its record ran as: $out"
done
for f in unipos orvena nlk; do
  result "kasso_cancel_$f"
  [ "$rc" -eq 0 ] || fail "kassomat's cancel on $f: exit $rc: $out $err"
  [ "$(head -n 1 <<<"$out")" = '0 "OK"' ] || fail "kassomat's cancel on $f: $out $err"
done
grep -q 'a cancel by the RRN 010000101136 finds no record' "$work/kasso_cancel_unipos.err" ||
  fail "kassomat's cancel on unipos: $(cat "$work/kasso_cancel_unipos.err")"
for f in nlk orvena; do
  result "till_cancel_$f"
  [ "$rc" -eq 0 ] || fail "tillbridge's cancel on $f: exit $rc: $out $err"
  grep -qx '0 "OK"' <<<"$out" && grep -q '^ОТМЕНА ПОКУПКИ' <<<"$out" || fail "tillbridge's cancel on $f: $out"
done
result bad_orvena
[ "$rc" -eq 1 ] || fail "run.sh --pinpad orvena on an unexpected request: exit $rc: $out $err"
grep -q 'the stand-in KOLVA library got a request without "TransactionAmount=5100"' <<<"$err" || fail "orvena: $err"
head -n 1 <<<"$out" | grep -q '^0 ' && fail "the stand-in KOLVA library approved an unexpected request: $out"
result bad_till
[ "$rc" -eq 1 ] || fail "run-tillbridge.sh on an unexpected step: exit $rc: $out $err"
grep -q '^unipos_sim: step 1: field 25: expected "26", got "1"' <<<"$err" || fail "run-tillbridge.sh: $err"
grep -qx '0 "OK"' <<<"$out" && fail "run-tillbridge.sh approved after an unexpected step: $out"
result bad_kasso
[ "$rc" -eq 1 ] || fail "run-kassomat.sh on an unexpected step: exit $rc: $out $err"
grep -q '^unipos_sim: step 1: field 25: expected "26", got "1"' <<<"$err" || fail "run-kassomat.sh: $err"
grep -q 'ОДОБРЕНО' <<<"$out" && fail "run-kassomat.sh approved after an unexpected step: $out"

# Nothing but the directory kept was left behind.
[ -z "$(ls -A "$tmp")" ] || fail "left behind: $(ls -A "$tmp")"
echo "run.sh, run-tillbridge.sh, run-kassomat.sh operations: all checks passed"
