#!/usr/bin/env bash
# Runs scripts/demo-tamso.sh against the build tree under test ($BUILD)
# and checks its output, its exit status, that what it wrote holds no card
# data and that it leaves nothing behind.
#   demo_tamso_test.sh CASE     CASE: addin | kolva | declined | silent
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
case_=$1
: "${BUILD:?the build tree under test}"

out=$(mktemp)
trap 'rm -f "$out"' EXIT
fails=0
expect() {  # expect "what" command...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what"
    fails=$((fails + 1))
  fi
}
has() { grep -qF -- "$1" "$out"; }
hasnt() { ! grep -qE -- "$1" "$out"; }

args=()
want_rc=0
case "$case_" in
  addin) ;;
  kolva) args=(--kolva) ;;
  declined) args=(--answer declined:2000) want_rc=1 ;;
  silent) args=(--kolva --answer silent --timeout-resp 2) want_rc=2 ;;
  silent-addin) args=(--answer silent --timeout-resp 2) want_rc=2 ;;
  *) echo "unknown case $case_"; exit 2 ;;
esac

# The run gets a /dev/shm of its own (a fresh tmpfs in a mount namespace of
# its own), and what that holds when the run is over is what the run left
# there. The system's /dev/shm belongs to every program that runs beside this
# test, and no name pattern (a pid, a prefix) tells the run's objects from
# theirs. Where no mount namespace can be had (not root), the check is not made.
shm_left=$(mktemp)
trap 'rm -f "$out" "$shm_left"' EXIT
run_demo=(bash "$root/scripts/demo-tamso.sh" "${args[@]}")
private_shm=0
if unshare --mount --propagation private mount -t tmpfs -o mode=1777 pv_demo_shm /dev/shm 2>/dev/null; then
  private_shm=1
  run_demo=(unshare --mount --propagation private bash -c '
    mount -t tmpfs -o mode=1777 pv_demo_shm /dev/shm || exit 125
    "$@"
    rc=$?
    ls -A /dev/shm >"$PV_SHM_LEFT"
    exit $rc' demo-in-private-shm "${run_demo[@]}")
fi
start=$(date +%s)
PV_SHM_LEFT=$shm_left PV_SCAN_RUN=$BUILD/bin/scan_run_files "${run_demo[@]}" >"$out" 2>&1
rc=$?
took=$(( $(date +%s) - start ))
cat "$out"
echo "--- exit status $rc after ${took}s"

expect "exit status $want_rc" [ "$rc" -eq "$want_rc" ]
case "$case_" in
  addin|kolva)
    # The approval, the card as first six and last four digits, the receipt in UTF-8.
    if [ "$case_" = addin ]; then
      expect "approval" has "PayByPaymentCard 100.00: approved"
      expect "add-in message" has "Транзакция завершена (code 0)"
      expect "card number" has "card number      400000******7899"
      expect "Close and DestroyObject" has "Close, DestroyObject: done"
    else
      expect "approval" has "purchase: approved"
      expect "card number" has "PAN                400000******7899"
      expect "KOLVA_Close" has "KOLVA_Close: done"
    fi
    expect "receipt title" has "ОПЛАТА"
    expect "receipt approval" has "ОДОБРЕНО"
    expect "receipt amount" has "100.00 RUB"
    expect "relay round" has "POST /api/v1/authorise client=tamso-demo-relay-client"
    ;;
  declined)
    expect "decline" has "PayByPaymentCard 100.00: declined"
    expect "decline text" has "Операция отклонена в связи с явным отказом пользователя"
    expect "decline receipt" has "ОТКАЗ"
    ;;
  silent|silent-addin)
    # The payment ends once the 2 s answer time-out has passed (with room for a
    # loaded machine), not at the simulator's own limit of 30 s.
    paid_ms=$(sed -n 's/^demo-tamso: the payment took \([0-9]*\) ms$/\1/p' "$out")
    expect "payment time reported" [ -n "$paid_ms" ]
    expect "ends within the time-outs (${paid_ms:-?} ms)" [ "${paid_ms:-99999}" -lt 15000 ]
    expect "no answer" has "answer=none"
    expect "library error" has "error wait answer"
    [ "$case_" = silent-addin ] && expect "driver error text" has "Ошибка при выполнении команды. (code 2)"
    [ "$case_" = silent ] && expect "failure" has "purchase: failed"
    ;;
esac
# What the run wrote holds no card data (the scan before the directory went).
expect "files scanned" has "scan_run_files: no card data in"
expect "no card data in the files" hasnt "^scan_run_files: card data"
# No full card number and no relay password anywhere in the output.
expect "no full card number" hasnt "4000001234567899"
expect "no relay password" hasnt 'PassSolvia = "[0-9a-f]{24}"'

# Nothing left behind: the directory, the processes, shared memory.
work=$(sed -n 's/^demo-tamso: working in //p' "$out")
expect "work directory named" [ -n "$work" ]
expect "work directory removed" [ ! -e "$work" ]
for pid in $(sed -n 's/.*(pid \([0-9]*\).*/\1/p; s/.*program pid \([0-9]*\)$/\1/p' "$out"); do
  expect "process $pid ended" bash -c "! kill -0 $pid 2>/dev/null"
done
if [ "$private_shm" -eq 1 ]; then
  # The user's directory of lock files stays for good; nothing else may.
  grep -v -x 'pvlock\.[0-9]*' "$shm_left" >"$shm_left.other"
  mv "$shm_left.other" "$shm_left"
  [ -s "$shm_left" ] && echo "left in shared memory: $(tr '\n' ' ' <"$shm_left")"
  expect "no shared memory left" [ ! -s "$shm_left" ]
else
  echo "note: no mount namespace here, shared memory not checked"
fi
# One look at every process's working directory (a command per process
# would take minutes beside a loaded machine's thousands of processes).
while read -r p; do
  echo "FAILED: $p still runs in $work"
  fails=$((fails + 1))
done < <(find /proc -mindepth 2 -maxdepth 2 -name cwd \( -lname "$work" -o -lname "$work (deleted)" \) \
           -printf '%h\n' 2>/dev/null | sed 's|^/proc/||')
[ "$fails" -eq 0 ] && echo "PASSED" || echo "$fails check(s) failed"
[ "$fails" -eq 0 ]
