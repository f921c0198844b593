#!/usr/bin/env bash
# The README's tillbridge and kassomat runs on the build tree under test
# ($BUILD): scripts/run-tillbridge.sh prints the answer files of a purchase
# on the Unipos pin pad (with its host) and exits 0, and on the Yarus pin pad
# the 950 of that family; scripts/run-kassomat.sh runs kassomat's purchase
# script on the nlk pin pad and prints the answer line and the receipt, and
# runs a script given to it; nothing is left behind.
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
: "${BUILD:?BUILD names the build tree}"
fail() { echo "FAIL: $*" >&2; exit 1; }

tmp=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$tmp" "$work"' EXIT
export TMPDIR=$tmp

# run NAME ARGS...: runs scripts/NAME in a session of its own; out, rc; fails
# when a process of that session is left.
run() {
  local name=$1
  shift
  setsid -w "$root/scripts/$name" "$@" >"$work/out" 2>"$work/err" &
  local sid=$!
  wait "$sid"
  rc=$?
  out=$(cat "$work/out")
  local left
  left=$(pgrep -s "$sid")
  [ -z "$left" ] || fail "$name left running: $(ps -o pid,args -p "$(echo $left | tr ' ' ,)")"
  [ -z "$(ls -A "$tmp")" ] || fail "$name left behind: $(ls -A "$tmp")"
}

run run-tillbridge.sh --pinpad unipos
[ "$rc" -eq 0 ] || fail "run-tillbridge.sh exited $rc: $out $(cat "$work/err")"
[ "$(printf '%s\n' "$out" | sed -n 2p)" = '0 "OK"' ] || fail "aresult.txt: $out"
grep -q '^--- arecimg.txt ---$' <<<"$out" || fail "no receipt: $out"
grep -q '^ОДОБРЕНО$' <<<"$out" || fail "receipt not in UTF-8: $out"
grep -q '^--- arecpar.txt ---$' <<<"$out" || fail "no result parameters: $out"
grep -q ',000000000025,' <<<"$out" || fail "result parameters (receipt number): $out"

run run-tillbridge.sh --pinpad yarus
[ "$rc" -eq 0 ] || fail "run-tillbridge.sh --pinpad yarus exited $rc: $out $(cat "$work/err")"
[ "$(printf '%s\n' "$out" | sed -n 2p)" = '950 "НЕТ КОД ОТВЕТА"' ] || fail "yarus aresult.txt: $out"

run run-kassomat.sh --pinpad nlk
[ "$rc" -eq 0 ] || fail "run-kassomat.sh exited $rc: $out $(cat "$work/err")"
case "$(printf '%s\n' "$out" | head -n 1)" in '0 "OK"'*) ;; *) fail "kassomat's answer line: $out" ;; esac
grep -q 'ОДОБРЕНО' <<<"$out" || fail "no receipt in kassomat's output log: $out"

printf '%s\n' "print 1053" "exit" >"$work/own.script"
run run-kassomat.sh --pinpad nlk --script "$work/own.script"
[ "$rc" -eq 0 ] || fail "run-kassomat.sh --script exited $rc: $out $(cat "$work/err")"
grep -q 'ОДОБРЕНО' <<<"$out" && fail "a script without a request ran one: $out"
echo "run-tillbridge.sh, run-kassomat.sh: all checks passed"
