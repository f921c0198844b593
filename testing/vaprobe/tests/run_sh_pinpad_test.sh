#!/usr/bin/env bash
# scripts/run.sh --pinpad FAMILY on the build tree under test ($BUILD): the
# purchase through the library and that family's driver against its
# simulator prints the answer, the receipt and the result and exits 0, every
# scripted pin-pad step gets its answer, the host gets the pin pad's block
# where the family reaches a host, and no process and no directory are left
# behind, and what the library wrote holds no card data. A Yarus request
# ends before the pin pad: 950, and the pin pad is never reached.
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
: "${BUILD:?BUILD names the build tree}"
family=${1:?the pin-pad family}
fail() { echo "FAIL ($family): $*" >&2; exit 1; }

tmp=$(mktemp -d)
simlog=$(mktemp)
trap 'rm -rf "$tmp" "$simlog" "$simlog.out" "$simlog.err"' EXIT
export TMPDIR=$tmp

# run.sh runs in a session of its own, so that what it leaves running can be
# told from the processes of tests that run beside this one.
PV_SIM_LOG=$simlog PV_SCAN_RUN=$BUILD/bin/scan_run_files setsid -w "$root/scripts/run.sh" --pinpad "$family" \
  >"$simlog.out" 2>"$simlog.err" &
sid=$!
wait "$sid"
rc=$?
out=$(cat "$simlog.out")
[ "$rc" -eq 0 ] || fail "run.sh exited $rc: $out $(cat "$simlog.err")"
# What the library wrote holds no card data (the scan before the directory went).
grep -q '^scan_run_files: no card data in' "$simlog.err" || fail "not scanned: $(cat "$simlog.err")"
! grep -q '^scan_run_files: card data' "$simlog.err" || fail "card data in the files: $(cat "$simlog.err")"
left=$(pgrep -s "$sid")
[ -z "$left" ] || fail "left running: $(ps -o pid,args -p "$(echo $left | tr ' ' ,)")"
rm -f "$simlog.out" "$simlog.err"
first=$(printf '%s\n' "$out" | head -n 1)
grep -q '^--- receipt ---$' <<<"$out" || fail "no receipt: $out"
grep -q '^--- result ---$' <<<"$out" || fail "no result: $out"
[ -z "$(ls -A "$tmp")" ] || fail "left behind: $(ls -A "$tmp")"

case "$family" in
  yarus)
    [ "$first" = '950 "НЕТ КОД ОТВЕТА"' ] || fail "first line: $first"
    grep -q '^yarus_sim: stopped (SIGTERM) after 0 connection' "$simlog" || fail "pin pad: $(cat "$simlog")"
    ;;
  *)
    case "$first" in '0 "OK"'*) ;; *) fail "first line: $first" ;; esac
    # The receipt in UTF-8.
    grep -q 'ОДОБРЕНО' <<<"$out" || fail "receipt: $out"
    ;;
esac

# Each simulator reports nothing but what it received and its stop: no step
# went wrong.
case "$family" in
  ingenico|castles) sim=ingenico_sim ;;
  orvena) sim= ;;
  *) sim=${family}_sim ;;
esac
if [ -n "$sim" ]; then
  grep -q "^$sim: stopped (SIGTERM)" "$simlog" || fail "$sim did not stop on SIGTERM: $(cat "$simlog")"
  case "$sim" in
    ingenico_sim|unipos_sim)
      [ "$(grep "^$sim: " "$simlog" | grep -vc "^$sim: stopped ")" -eq 0 ] ||
        fail "pin-pad steps failed: $(cat "$simlog")" ;;
  esac
fi
# Families whose pin pad reaches its host: the block arrived there once (the
# Ingenico pin pad's with the test card's track 2 and PIN block, the Unipos
# pin pad's "0200\x00\x7F\xFF request to host").
case "$family" in
  ingenico|castles|unipos)
    if [ "$family" = unipos ]; then
      want='host_sim: request of 23 bytes: 30323030007fff207265717565737420746f20686f7374'
    else
      want='host_sim: request of 40 bytes: 303230303020058020c01000134000001234567899d29122010000073190468f5a3c9e71b2d4f086'
    fi
    grep -qx "$want" "$simlog" || fail "the host did not get the request: $(cat "$simlog")"
    [ "$(grep -c '^host_sim: request' "$simlog")" -eq 1 ] || fail "host requests: $(cat "$simlog")"
    ;;
  *)
    grep -q '^host_sim' "$simlog" && fail "a host was started: $(cat "$simlog")"
    ;;
esac
echo "run.sh --pinpad $family: all checks passed"
