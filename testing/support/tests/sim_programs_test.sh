#!/usr/bin/env bash
# The simulator programs of the pin pads ($BUILD/bin): each prints its port
# first, ends by itself after --idle, stops on SIGTERM and SIGINT, refuses a
# script line that is not a step (naming the line) and a script it cannot
# read, and closes the connection and exits 1 after a step its script did
# not expect; with their
# default scripts the Ingenico and Unipos pin pads approve
# a purchase of the payment library, and the Castles local server and the
# Yarus pin pad answer; with --pty the Ingenico, Unipos and nlk pin pads
# serve two purchases in a row over a pseudo-terminal.
set -uo pipefail
: "${BUILD:?BUILD names the build tree}"
fail() { echo "FAIL: $*" >&2; exit 1; }
sims="ingenico_sim unipos_sim nlk_sim castles_sim yarus_sim"

# Every wait below ends when what it waits for happens; only the test's own
# limit ends it otherwise (a little under the time-out ctest gives it), so a
# loaded machine slows the test down instead of failing it.
limit=${SIM_TEST_LIMIT:-280}
deadline=$(( $(date +%s) + limit ))
left() { local n=$(( deadline - $(date +%s) )); [ "$n" -gt 0 ] && echo "$n" || echo 1; }
late() { [ "$(date +%s)" -ge "$deadline" ]; }

tmp=$(mktemp -d)
pids=()
# The programs this shell started; a check that runs in a subshell of its
# own stops its programs itself when it ends (the list is its own copy).
stop_started() {
  local p
  for p in ${pids[@]+"${pids[@]}"}; do kill -KILL "$p" 2>/dev/null || true; done
}
cleanup() {
  stop_started
  rm -rf "$tmp"
}
trap cleanup EXIT

# start NAME ARGS...: starts $BUILD/bin/NAME, sets pid and port (its first
# line), waiting until the whole line has come, the program has ended or the
# test's limit has passed.
start() {
  local name=$1
  shift
  # A program started before under the same name left its port line there:
  # the new one's shell truncates the file only once it runs.
  rm -f "$tmp/$name.out" "$tmp/$name.err"
  "$BUILD/bin/$name" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" &
  pid=$!
  pids+=("$pid")
  port=
  until [ "$(head -n 1 "$tmp/$name.out" 2>/dev/null | wc -l)" -eq 1 ]; do
    kill -0 "$pid" 2>/dev/null || break
    late && break
    sleep 0.05
  done
  port=$(head -n 1 "$tmp/$name.out")
  case "$port" in ''|*[!0-9]*) fail "$name printed no port: $(cat "$tmp/$name.err")" ;; esac
}
# ends PID: true when the process ends before the test's limit; its status
# in ended_rc.
ends() {
  until ! kill -0 "$1" 2>/dev/null; do
    late && return 1
    sleep 0.05
  done
  wait "$1"
  ended_rc=$?
  return 0
}

# ---- each program: a bad step line, the idle limit and SIGTERM (the
# programs side by side)
printf '# a comment\nnot-a-step here\n' >"$tmp/bad.script"
check_sim() {
  local s=$1 rc
  trap stop_started EXIT
  "$BUILD/bin/$s" --script "$tmp/bad.script" >/dev/null 2>"$tmp/$s.bad"
  rc=$?
  [ "$rc" -eq 2 ] || fail "$s took a bad script (exit $rc)"
  grep -q 'line 2: not a step' "$tmp/$s.bad" || fail "$s did not name the line: $(cat "$tmp/$s.bad")"
  start "$s" --idle 1
  ends "$pid" || fail "$s did not end after --idle 1"
  [ "$ended_rc" -eq 0 ] || fail "$s exited $ended_rc after its idle limit"
  grep -q "^$s: stopped (idle limit)" "$tmp/$s.err" || fail "$s: $(cat "$tmp/$s.err")"
  start "$s"
  kill -TERM "$pid"
  ends "$pid" || fail "$s did not stop on SIGTERM"
  [ "$ended_rc" -eq 0 ] || fail "$s exited $ended_rc on SIGTERM"
  grep -q "^$s: stopped (SIGTERM)" "$tmp/$s.err" || fail "$s: $(cat "$tmp/$s.err")"
}
checks=()
for s in $sims; do check_sim "$s" & checks+=("$!"); done
for c in "${checks[@]}"; do wait "$c" || exit 1; done

# ---- what the programs share: the options and the stop signals
"$BUILD/bin/nlk_sim" --script "$tmp/none.script" >/dev/null 2>&1
[ $? -eq 2 ] || fail "a missing script was taken"
"$BUILD/bin/nlk_sim" --idle x >/dev/null 2>&1
[ $? -eq 2 ] || fail "--idle x was taken"
start nlk_sim
kill -INT "$pid"
ends "$pid" || fail "no stop on SIGINT"
grep -q "^nlk_sim: stopped (SIGINT)" "$tmp/nlk_sim.err" || fail "SIGINT: $(cat "$tmp/nlk_sim.err")"

# ---- the Castles local server: journal blocks, then the final answer (block
# 0) with result code 000, for a request frame
start castles_sim
body='1 1 10000 25'
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf '\002%08d:R:0001;%s\003' "${#body}" "$body" >&3
timeout "$(left)" cat <&3 >"$tmp/castles.answer"
exec 3<&-
grep -qa "$(printf '\002')00000014:P:0001;" "$tmp/castles.answer" || fail "no journal block: $(od -c "$tmp/castles.answer" | head)"
grep -qa ':P:0000;20450001,' "$tmp/castles.answer" || fail "no final answer: $(od -c "$tmp/castles.answer" | head)"
grep -qa ',000,' "$tmp/castles.answer" || fail "final answer not approved"
kill -TERM "$pid"; ends "$pid" || fail "castles_sim did not stop"
grep -qa "^castles_sim: .*00000012:R:0001;1 1 10000 25" "$tmp/castles_sim.err" || fail "request not reported: $(cat "$tmp/castles_sim.err")"

# ---- the Yarus pin pad: the purchase command, answered with 7 bytes
start yarus_sim
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf '\000\036\226\362\001\003PUR\002\0011\003\0040001\004\00500100\034\002ru\010\001\300' >&3
timeout "$(left)" cat <&3 >"$tmp/yarus.answer"
exec 3<&-
[ "$(od -An -tx1 "$tmp/yarus.answer" | tr -d ' \n')" = 000596f2270130 ] || fail "yarus answer: $(od -An -tx1 "$tmp/yarus.answer")"
kill -TERM "$pid"; ends "$pid" || fail "yarus_sim did not stop"
grep -q '^yarus_sim: command 96 F2 01 03 50 55 52 ' "$tmp/yarus_sim.err" || fail "command not reported: $(cat "$tmp/yarus_sim.err")"
grep -q 'after 1 connection(s), 32 byte(s) received' "$tmp/yarus_sim.err" || fail "counts: $(cat "$tmp/yarus_sim.err")"
# ---- a step the script does not expect: reported as it happens, counted at
# the stop, exit status 1 (0 when every step went as expected), and the
# connection is closed at once, so the approval the script holds next never
# goes out; nlk_sim's expect step wants each of its texts in the frame's body
printf 'expect "operation":"payment"\t"amount":"100.00"\nsend {"responseCode":0}\n' >"$tmp/nlk.script"
for body in '{"operation":"payment","amount":"50.00"}' '{"operation":"payment","amount":"100.00"}'; do
  start nlk_sim --script "$tmp/nlk.script"
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'Content-Length:%d\n%s' "${#body}" "$body" >&3
  until grep -q '^nlk_sim: {' "$tmp/nlk_sim.err" || late; do sleep 0.05; done
  answer=
  IFS= read -r -t "$(left)" -u 3 answer
  exec 3<&-
  case "$body" in
    *50.00*) [ -z "$answer" ] || fail "nlk_sim played on after a failed step: $answer" ;;
    *) [ "$answer" = 'Content-Length:18' ] || fail "nlk_sim did not answer after its step: $answer" ;;
  esac
  kill -TERM "$pid"; ends "$pid" 3 || fail "nlk_sim did not stop"
  case "$body" in
    *50.00*)
      [ "$ended_rc" -eq 1 ] || fail "nlk_sim exited $ended_rc after a failed step"
      grep -q '^nlk_sim: step 1: expected a frame holding ""amount":"100.00"", got ' "$tmp/nlk_sim.err" ||
        fail "failed step not reported: $(cat "$tmp/nlk_sim.err")"
      grep -q '^nlk_sim: stopped (SIGTERM) after 1 connection(s), 1 frame(s) received, 1 step(s) failed$' "$tmp/nlk_sim.err" ||
        fail "stop line: $(cat "$tmp/nlk_sim.err")" ;;
    *)
      [ "$ended_rc" -eq 0 ] || fail "nlk_sim exited $ended_rc when its step went as expected: $(cat "$tmp/nlk_sim.err")"
      grep -q ', 0 step(s) failed$' "$tmp/nlk_sim.err" || fail "stop line: $(cat "$tmp/nlk_sim.err")" ;;
  esac
done

# ---- the default purchases of the Ingenico and Unipos pin pads, through the
# payment library's exports
for pair in ingenico_sim:ipp320 unipos_sim:unipos; do
  s=${pair%%:*}
  start "$s"
  home=$tmp/home-$s
  mkdir -p "$home/res"
  printf '%s\n' "vantor.pinpad.type = ${pair#*:}" "vantor.pinpad.line.type = ip" \
    "vantor.pinpad.line.ip = 127.0.0.1" "vantor.pinpad.line.port = $port" "prot.db.dsn = $home/" \
    "log.file.name = $home/payvantor.log" >"$home/res/payvantor.cfg"
  answer=$(cd "$home" && VESPRAHOME=$home "$BUILD/bin/vaprobe" --lib "$BUILD/lib/payvantor_tls.so" "1 1 10000 25")
  rc=$?
  [ "$rc" -eq 0 ] || fail "$s's default purchase: exit $rc: $answer"
  grep -q 'ОДОБРЕНО' <<<"$answer" || fail "$s's receipt: $answer"
  kill -TERM "$pid"; ends "$pid" || fail "$s did not stop"
  [ "$(grep "^$s: " "$tmp/$s.err" | grep -vc "^$s: stopped ")" -eq 0 ] || fail "$s steps failed: $(cat "$tmp/$s.err")"
done
# ---- the same default purchases over a serial line: with --pty the pin-pad
# programs serve a pseudo-terminal (its path is their first line) and play
# their script to each request that comes, here two in a row
for pair in ingenico_sim:ipp320 unipos_sim:unipos nlk_sim:nlkbase; do
  s=${pair%%:*}
  rm -f "$tmp/$s.out" "$tmp/$s.err"
  "$BUILD/bin/$s" --pty >"$tmp/$s.out" 2>"$tmp/$s.err" &
  pid=$!
  pids+=("$pid")
  until [ "$(head -n 1 "$tmp/$s.out" 2>/dev/null | wc -l)" -eq 1 ]; do
    kill -0 "$pid" 2>/dev/null || break
    late && break
    sleep 0.05
  done
  tty=$(head -n 1 "$tmp/$s.out")
  case "$tty" in /*/ttyPV0) [ -c "$(readlink -f "$tty")" ] || fail "$s --pty: $tty is no terminal" ;;
    *) fail "$s --pty printed no terminal: $tty $(cat "$tmp/$s.err")" ;; esac
  home=$tmp/home-pty-$s
  mkdir -p "$home/res"
  printf '%s\n' "vantor.pinpad.type = ${pair#*:}" "vantor.pinpad.line.type = rs232" \
    "vantor.pinpad.port = $tty" "vantor.pinpad.baudrate = 115200" "prot.db.dsn = $home/" \
    "log.file.name = $home/payvantor.log" >"$home/res/payvantor.cfg"
  for n in 1 2; do
    answer=$(cd "$home" && VESPRAHOME=$home timeout "$(left)" "$BUILD/bin/vaprobe" --lib "$BUILD/lib/payvantor_tls.so" "1 1 10000 2$n")
    rc=$?
    [ "$rc" -eq 0 ] || fail "$s --pty: purchase $n: exit $rc: $answer $(cat "$tmp/$s.err")"
    grep -q 'ОДОБРЕНО\|LINE ONE' <<<"$answer" || fail "$s --pty: purchase $n's receipt: $answer"
  done
  kill -TERM "$pid"; ends "$pid" || fail "$s --pty did not stop"
  [ "$ended_rc" -eq 0 ] || fail "$s --pty exited $ended_rc: $(cat "$tmp/$s.err")"
  grep -q "^$s: stopped (SIGTERM) after 2 request(s), .* 0 step(s) failed$" "$tmp/$s.err" ||
    fail "$s --pty: stop line: $(cat "$tmp/$s.err")"
done
# Only the programs of a serial pin pad take --pty.
"$BUILD/bin/yarus_sim" --pty >/dev/null 2>&1
[ $? -eq 2 ] || fail "yarus_sim took --pty"
echo "simulator programs: all checks passed"
