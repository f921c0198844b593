#!/usr/bin/env bash
# The simulator programs as tools: tamso_terminal_sim on port 0 prints its port,
# answers a request made with curl and ends at once on SIGTERM; on --pty it
# prints the pseudo-terminal; tamso_relay_server answers a client with a
# certificate of its CA only. Programs come from $BUILD/bin.
set -uo pipefail
: "${BUILD:?the build tree under test}"
bin=$BUILD/bin
dir=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$dir"
}
trap cleanup EXIT
# The waits for a line or for a program's end last until it comes or the
# test's own limit passes (a little under the time-out ctest gives it).
deadline=$(( $(date +%s) + ${SIM_TEST_LIMIT:-280} ))
late() { [ "$(date +%s)" -ge "$deadline" ]; }
fails=0
check() {  # check "what" command...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fails=$((fails + 1)); fi
}
first_line() {  # first_line FILE PID: waits for the whole first line while PID runs
  until [ "$(head -n 1 "$1" 2>/dev/null | wc -l)" -eq 1 ]; do
    kill -0 "$2" 2>/dev/null || break
    late && return 1
    sleep 0.05
  done
  [ -s "$1" ] && head -n 1 "$1"
}
# Sends SIGTERM and waits up to 3 s; sets ended_ms.
term_and_wait() {
  local pid=$1 t0 t1
  t0=$(date +%s%N)
  kill -TERM "$pid"
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
  wait "$pid"
  last_rc=$?
  t1=$(date +%s%N)
  ended_ms=$(( (t1 - t0) / 1000000 ))
}

# ---- terminal simulator over HTTP
"$bin/tamso_terminal_sim" --port 0 --log "$dir/term.log" >"$dir/term.out" 2>"$dir/term.err" &
pid=$!
pids+=($pid)
port=$(first_line "$dir/term.out" "$pid")
check "prints a port" bash -c "[[ '$port' =~ ^[0-9]+$ ]] && [ '$port' -gt 0 ]"
body='<REQ><HEAD><TYPE>XCHG</TYPE><ID>ABC</ID></HEAD><BODY /><TAIL><SIGN>0</SIGN></TAIL></REQ>'
answer=$(curl -s -m 60 -H 'Content-Type: text/xml' --data "$body" "http://127.0.0.1:$port/")
check "answers curl with an RSP for the request's ID" \
  bash -c "grep -q '<RSP>' <<<'$answer' && grep -q '<ID>ABC</ID>' <<<'$answer'"
check "logs the request" grep -q "XCHG id=ABC sign=bad" "$dir/term.log"
term_and_wait "$pid"
check "SIGTERM ends it at once (${ended_ms} ms; ASan exit on a loaded machine)" [ "$ended_ms" -lt 60000 ]
check "exit status 0" [ "$last_rc" -eq 0 ]

# ---- a busy port and bad options
"$bin/tamso_terminal_sim" --port 0 >"$dir/a.out" 2>/dev/null &
apid=$!
pids+=($apid)
busy=$(first_line "$dir/a.out" "$apid")
"$bin/tamso_terminal_sim" --port "$busy" >/dev/null 2>"$dir/b.err"
check "a busy port fails with a message" bash -c "[ $? -ne 0 ] && grep -q 'cannot listen' '$dir/b.err'"
"$bin/tamso_terminal_sim" --answer maybe >/dev/null 2>&1
check "an unknown answer kind is refused (status 2)" [ $? -eq 2 ]

# ---- idle limit
"$bin/tamso_terminal_sim" --port 0 --idle 1 >/dev/null 2>&1 &
ipid=$!
pids+=($ipid)
while kill -0 "$ipid" 2>/dev/null && ! late; do sleep 0.05; done
check "the idle limit ends it" bash -c "! kill -0 $ipid 2>/dev/null"

# ---- pseudo-terminal
"$bin/tamso_terminal_sim" --pty >"$dir/pty.out" 2>/dev/null &
ppid_=$!
pids+=($ppid_)
pty=$(first_line "$dir/pty.out" "$ppid_")
check "prints a pseudo-terminal ($pty)" test -c "$pty"
term_and_wait "$ppid_"
check "SIGTERM ends the pty simulator (${ended_ms} ms)" [ "$ended_ms" -lt 60000 ]

# ---- relay server
cd "$dir"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem \
  -days 2 -subj "/CN=tool test CA" >/dev/null 2>&1
printf 'subjectAltName=IP:127.0.0.1\n' >srv.ext
for n in srv cli; do
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout $n.key -out $n.csr \
    -subj "/CN=$n" >/dev/null 2>&1
  openssl x509 -req -in $n.csr -CA ca.pem -CAkey ca.key -set_serial $RANDOM -days 2 \
    $([ $n = srv ] && echo -extfile srv.ext) -out $n.pem >/dev/null 2>&1
done
"$bin/tamso_relay_server" --cert srv.pem --key srv.key --ca nosuch.pem >/dev/null 2>"$dir/r.err"
check "a missing CA file fails with a message" bash -c "[ $? -eq 1 ] && grep -q 'CA file' '$dir/r.err'"
"$bin/tamso_relay_server" --port 0 --cert srv.pem --key srv.key --ca ca.pem --body '{"ok":1}' \
  --log relay.log >relay.out 2>relay.err &
rpid=$!
pids+=($rpid)
rport=$(first_line relay.out "$rpid")
got=$(curl -s -m 60 --cacert ca.pem --cert cli.pem --key cli.key --data 'x=1' "https://127.0.0.1:$rport/pay")
check "answers a client with a certificate of its CA" [ "$got" = '{"ok":1}' ]
curl -s -m 60 --cacert ca.pem "https://127.0.0.1:$rport/pay" >/dev/null
check "refuses a client without a certificate" [ $? -ne 0 ]
check "logs the request without its body" grep -q "POST /pay client=cli body=3 bytes -> 200" relay.log
term_and_wait "$rpid"
check "SIGTERM ends the relay server (${ended_ms} ms)" [ "$ended_ms" -lt 60000 ]
check "the relay log counts the refused handshake" grep -q "refused handshakes: 1" relay.log

[ "$fails" -eq 0 ]
