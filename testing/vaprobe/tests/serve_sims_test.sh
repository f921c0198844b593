#!/usr/bin/env bash
# serve-sims.sh on the build tree under test ($BUILD) serves a session: a
# purchase, a refund of it by its RRN and a cancel by that RRN, one after the
# other through the exports (the probe), on every family over TCP and on two
# over the pseudo-terminal. Each request gets the script of what it asks,
# with its amount (the receipt shows it) and RRN, the stop names the script
# each got and the check passes; with request lines given only those are
# served, and a refund after them is declined and fails the check.
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
: "${BUILD:?BUILD names the build tree}"
fail() { echo "FAIL: $*" >&2; exit 1; }

tmp=$(mktemp -d)
work=$(mktemp -d)
serve=
trap '[ -z "$serve" ] || kill -TERM "$serve" 2>/dev/null; wait; rm -rf "$tmp" "$work"' EXIT
export TMPDIR=$tmp

purchase="1 1 10000 25"
refund="1 3 5000 26 612345678901"
cancel="1 2 5000 27 612345678901"

# serve ARGS...: starts serve-sims.sh and waits for its "ready"; home.
serve() {
  : >"$work/serve.out"
  "$root/scripts/serve-sims.sh" "$@" >"$work/serve.out" 2>"$work/serve.err" &
  serve=$!
  until grep -q '^ready$' "$work/serve.out"; do
    kill -0 "$serve" 2>/dev/null || fail "serve-sims.sh $*: ended: $(cat "$work/serve.err")"
    sleep 0.1
  done
  home=$(sed -n 's/^home=//p' "$work/serve.out")
}
# ask LINE: the probe's request through the exports; out (answer line,
# receipt, result parameters).
ask() {
  out=$(cd "$home" && VESPRAHOME=$home "$BUILD/bin/vaprobe" --lib "$BUILD/lib/payvantor_tls.so" "$1")
}
# stop: SIGTERM, then rc and err of serve-sims.sh.
stop() {
  kill -TERM "$serve"
  wait "$serve"
  rc=$?
  serve=
  err=$(cat "$work/serve.err")
  [ ! -e "$home" ] || fail "serve-sims.sh left $home"
}
# answered WHAT CODE TEXT...: the answer line begins with CODE, and each
# TEXT is a line of the receipt or stands in the result.
answered() {
  local what=$1 code=$2 t
  shift 2
  case "$(head -n 1 <<<"$out")" in "$code "*) ;; *) fail "$case: $what: $out $(cat "$work/serve.err")" ;; esac
  for t in "$@"; do
    grep -qF -- "$t" <<<"$out" || fail "$case: $what without \"$t\": $out"
  done
}

# ---- a session on each family: FAMILY [--pty] | the receipt's title of the
# cancel (a cancel by RRN runs as a refund on Unipos and Orvena) | the
# simulator's name in the report
while IFS='|' read -r case cancel_title sim; do
  # shellcheck disable=SC2086
  serve --pinpad $case
  if [ "$case" = yarus ]; then
    # Every Yarus request ends before its pin pad: 950 for a purchase, 985
    # for an operation its link has no command for.
    ask "$purchase"; answered purchase 950
    ask "$refund"; answered refund 985
    ask "$cancel"; answered cancel 985
    stop
    [ "$rc" -eq 0 ] || fail "$case: exit $rc: $err"
    continue
  fi
  ask "$purchase"; answered purchase 0 "СУММА 100.00" "ОДОБРЕНО"
  ask "$refund"; answered refund 0 "ВОЗВРАТ ПОКУПКИ" "СУММА 50.00"
  ask "$cancel"; answered cancel 0 "$cancel_title" "ОДОБРЕНО"
  # The nlk pin pad's cancel names the RRN its request carried.
  [ "${case%% *}" != nlk ] || answered cancel 0 ",612345678901,"
  stop
  [ "$rc" -eq 0 ] || fail "$case: exit $rc: $err"
  grep -qx 'serve-sims: every step went as the simulators expected' <<<"$err" || fail "$case: $err"
  n=0
  for script in purchase refund "$([ "$cancel_title" = "ВОЗВРАТ ПОКУПКИ" ] && echo refund || echo cancel)"; do
    n=$((n + 1))
    grep -qx "serve-sims: ${sim}request $n: $script.script" <<<"$err" || fail "$case: request $n not $script: $err"
  done
done <<'EOF'
ingenico|ОТМЕНА ПОКУПКИ|ingenico: 
castles|ОТМЕНА ПОКУПКИ|ingenico: 
unipos|ВОЗВРАТ ПОКУПКИ|unipos: 
nlk|ОТМЕНА ПОКУПКИ|nlk: 
orvena|ВОЗВРАТ ПОКУПКИ|
yarus||
ingenico --pty|ОТМЕНА ПОКУПКИ|ingenico: 
nlk --pty|ОТМЕНА ПОКУПКИ|nlk: 
EOF

# ---- only the request line given is served: the purchase twice, then a
# refund that no script takes is declined and fails the check (the
# simulator's pin pad and the stand-in KOLVA library)
for case in ingenico orvena; do
  serve --pinpad "$case" "$purchase"
  ask "$purchase"; answered purchase 0 "ОДОБРЕНО"
  ask "$purchase"; answered "second purchase" 0 "ОДОБРЕНО"
  ask "$refund"
  case "$(head -n 1 <<<"$out")" in 0\ *) fail "$case: the refund no script takes was approved: $out" ;; esac
  stop
  [ "$rc" -eq 1 ] || fail "$case: exit $rc after a declined refund: $err"
  grep -q 'every step went as the simulators expected' <<<"$err" && fail "$case: a success said: $err"
  case "$case" in
    orvena) want='got a request that none of its answers takes (request 3)' ;;
    *) want='ingenico_sim: request 3: no script takes "1\x1B11\x1B643\x1B50.00\x1B\x1B", answered by decline.script' ;;
  esac
  grep -qF -- "$want" <<<"$err" || fail "$case: $err"
done

[ -z "$(ls -A "$tmp")" ] || fail "left behind: $(ls -A "$tmp")"
echo "serve-sims.sh sessions: all checks passed"
