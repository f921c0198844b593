#!/usr/bin/env bash
# One card purchase through the Tamso line without a terminal: starts the
# terminal simulator and the processing-server stand-in in a temporary
# directory (keys and certificates made there), writes "setup.txt" pointing at
# them and pays through the 1C add-in as the 1C platform calls it (or, with
# --kolva, through the client library's KOLVA_* functions). Stops what it
# started and removes the directory on every exit.
#
#   scripts/demo-tamso.sh [--kolva] [--answer KIND] [--amount RUB] [--timeout-resp S]
#                         [--scheme PCH|CPH]
#
#   --kolva           call KOLVA_Init / KOLVA_Proc / KOLVA_GetRsp / KOLVA_Close directly
#   --answer KIND     the terminal's answer: approved (default), declined[:CODE], silent,
#                     error:N
#   --amount RUB      purchase amount in roubles (default 100.00)
#   --timeout-resp S  the library's answer time-out in seconds (default 10)
#   --scheme PCH|CPH  PCH (default): the terminal has the purchase relayed to the
#                     processing server first; CPH: no relay
#
# PV_SCAN_RUN, when set, names the card-data scanner of the test build
# (scan_run_files): before the directory is removed it reads what the library,
# the add-in and the demonstration program wrote there (not the set-up files
# and keys made here, nor the simulators' own files), with the relay password
# among what it looks for, and prints its findings.
#
# Exit status: 0 approved, 1 declined or not completed, 2 failed, 3 bad use or
# set-up failure. The programs come from $BUILD when it is set (absolute or
# relative to the current directory; nothing is built then); otherwise
# scripts/build.sh brings them up to date in build/release first (the compiler's
# output goes to build/release/demo-tamso-build.log; a build/release this user
# cannot write is used as it is when it holds the programs).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
mode=addin
answer=approved
amount=100.00
timeout_resp=10
scheme=PCH

usage() {  # usage [status]: the header's option text; to stdout for --help
  if [ "${1:-3}" -eq 0 ]; then sed -n '9,19p' "$0" | sed 's/^# \{0,1\}//'
  else sed -n '9,19p' "$0" | sed 's/^# \{0,1\}//' >&2; fi
  exit "${1:-3}"
}
while [ $# -gt 0 ]; do
  case "$1" in
    --kolva) mode=kolva ;;
    --answer) [ $# -ge 2 ] || usage; answer=$2; shift ;;
    --amount) [ $# -ge 2 ] || usage; amount=$2; shift ;;
    --timeout-resp) [ $# -ge 2 ] || usage; timeout_resp=$2; shift ;;
    --scheme) [ $# -ge 2 ] || usage; scheme=$2; shift ;;
    -h|--help) usage 0 ;;
    *) echo "demo-tamso: unknown option $1" >&2; usage ;;
  esac
  shift
done
case "$timeout_resp" in ''|*[!0-9]*) echo "demo-tamso: --timeout-resp takes whole seconds" >&2; exit 3 ;; esac
case "$scheme" in PCH|CPH) ;; *) echo "demo-tamso: --scheme is PCH or CPH" >&2; exit 3 ;; esac

# ---- the programs
needed=(bin/tamso_terminal_sim bin/tamso_relay_server bin/tamso_demo lib/tamsoecr.so lib/libTamsoecrAT.so)
prog=demo-tamso
# shellcheck source=scripts/pinpad-family.sh
. "$root/scripts/pinpad-family.sh"
build_demo() {  # build_demo TREE
  "$root/scripts/build.sh" --log "$1/demo-tamso-build.log" tamsoecr TamsoecrAT \
    tamso_terminal_sim tamso_relay_server tamso_demo || exit 3
}
if [ -n "${BUILD:-}" ]; then
  # Absolute, or relative to the current directory.
  [ -d "$BUILD" ] || { echo "demo-tamso: BUILD=$BUILD is no directory (it names a build tree)" >&2; exit 3; }
  build=$(cd "$BUILD" && pwd)
else
  build=$root/build/release
  if pinpad_writable_tree "$build"; then
    build_demo "$build"
  else
    missing=0
    for f in "${needed[@]}"; do
      [ -e "$build/$f" ] || missing=1
    done
    if [ "$missing" = 0 ]; then
      echo "demo-tamso: $build cannot be written here: its programs are used as they are (not rebuilt)" >&2
    elif own=$(pinpad_own_tree); then
      # A tree of this user's own (a read-only checkout, another user's clone).
      echo "demo-tamso: $build cannot be written here: the programs are built in $own" >&2
      build=$own
      BUILD=$build build_demo "$build"
    else
      (pinpad_unwritable_tree "$build") || exit 3
    fi
  fi
fi
for f in "${needed[@]}"; do
  if [ ! -e "$build/$f" ]; then
    echo "demo-tamso: $build/$f is missing (build the tree first)" >&2
    exit 3
  fi
done

# ---- the temporary directory and what runs in it
work=$(mktemp -d "${TMPDIR:-/tmp}/demo-tamso.XXXXXX")
pids=()
cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  for p in "${pids[@]}"; do
    kill -TERM "$p" 2>/dev/null || true
  done
  for p in "${pids[@]}"; do
    for _ in $(seq 50); do
      kill -0 "$p" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  if [ -n "${PV_SCAN_RUN:-}" ] && [ -d "$work" ]; then
    local skip=() f
    for f in setup.txt server.ext client.ext terminal.log relay.log terminal.out terminal.err relay.out relay.err \
             "$work"/*.key "$work"/*.pem "$work"/*.csr "$work"/*.pfx "$work"/*.p12 "$work"/*_certs.txt; do
      skip+=(--skip "${f##*/}")
    done
    "$PV_SCAN_RUN" --password "${relay_pw:-}" "${skip[@]}" "$work" || true
  fi
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() { echo "demo-tamso: $*" >&2; exit 3; }
quiet() { "$@" >/dev/null 2>&1 || fail "failed: $*"; }

# Starts a program in the background with its output in $work/<name>.out and
# waits for its first line (the port): sets $started.
start() {
  local name=$1
  shift
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  # Until the whole first line has come or the program has ended (at most a
  # minute, for a machine under load).
  local until=$(( $(date +%s) + 60 ))
  while kill -0 "${pids[-1]}" 2>/dev/null && [ "$(date +%s)" -lt "$until" ]; do
    if [ "$(head -n 1 "$work/$name.out" 2>/dev/null | wc -l)" -eq 1 ]; then
      started=$(head -n 1 "$work/$name.out")
      return 0
    fi
    sleep 0.05
  done
  if [ "$(head -n 1 "$work/$name.out" 2>/dev/null | wc -l)" -eq 1 ]; then
    started=$(head -n 1 "$work/$name.out")
    return 0
  fi
  cat "$work/$name.err" >&2
  fail "$name did not start"
}

echo "demo-tamso: working in $work"
cd "$work"
umask 077
relay_pw=$(openssl rand -hex 12)
# The client's key and certificate: "cert3.pfx" with the library's default
# password "907" (the add-in writes no Pass setting) and "client_certs.txt".
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout client.key -out client_certs.txt \
  -days 7 -subj "/CN=tamso-demo-client"
quiet openssl pkcs12 -export -inkey client.key -in client_certs.txt -out cert3.pfx -passout pass:907
# The terminal's own key.
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout terminal.key -out terminal.pem \
  -days 7 -subj "/CN=tamso-demo-terminal"
# A CA for the relay: the server's certificate for 127.0.0.1 and the client's
# certificate "relay.p12".
quiet openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout relay_ca.key \
  -out relay_ca.pem -days 7 -subj "/CN=tamso demo CA"
printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >server.ext
printf 'extendedKeyUsage=clientAuth\n' >client.ext
quiet openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout relay_server.key \
  -out relay_server.csr -subj "/CN=127.0.0.1"
quiet openssl x509 -req -in relay_server.csr -CA relay_ca.pem -CAkey relay_ca.key -set_serial 1 \
  -days 7 -extfile server.ext -out relay_server.pem
quiet openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout relay_client.key \
  -out relay_client.csr -subj "/CN=tamso-demo-relay-client"
quiet openssl x509 -req -in relay_client.csr -CA relay_ca.pem -CAkey relay_ca.key -set_serial 2 \
  -days 7 -extfile client.ext -out relay_client.pem
quiet openssl pkcs12 -export -inkey relay_client.key -in relay_client.pem -out relay.p12 \
  -passout "pass:$relay_pw"
echo "demo-tamso: keys and certificates made"

start relay "$build/bin/tamso_relay_server" --port 0 --cert relay_server.pem --key relay_server.key \
  --ca relay_ca.pem --log relay.log --idle 600
relay_port=$started
echo "demo-tamso: processing-server stand-in on https://127.0.0.1:$relay_port (pid ${pids[-1]})"

sim_args=(--port 0 --key terminal.key --cert terminal.pem --answer "$answer" --log terminal.log
          --idle 600)
[ "$scheme" = PCH ] && sim_args+=(--relay "https://127.0.0.1:$relay_port/api/v1/authorise")
start terminal "$build/bin/tamso_terminal_sim" "${sim_args[@]}"
term_port=$started
echo "demo-tamso: terminal simulator on http://127.0.0.1:$term_port/ (pid ${pids[-1]}, answer: $answer)"

cp "$build/lib/tamsoecr.so" tamsoecr.so
mkdir -p log
cat >setup.txt <<EOF
[Main]
PathToTAMSOEcr = "$work"
RcpWidth = 32
[Terminal]
Type = "TCP"
Url = "http://127.0.0.1:$term_port/"
TimeoutConn = 5
TimeoutResp = $timeout_resp
MaxCnt = 1
Baudrate = 115200
Scheme = "$scheme"
TimeoutExchange = 3000
[Certs]
FileNameSolviaPfx = "relay.p12"
PassSolvia = "$relay_pw"
[Solvia]
CAFile = "relay_ca.pem"
[Log]
LogLevel = 2
EOF
echo "demo-tamso: setup.txt:"
sed -e 's/^\(PassSolvia = \).*/\1"***"/' -e 's/^/  /' setup.txt

demo=("$build/bin/tamso_demo" --amount "$amount" --console-log "$work/console.txt")
if [ "$mode" = kolva ]; then
  demo+=(--kolva --lib "$work/tamsoecr.so" --setup "$work/setup.txt")
else
  demo+=(--addin "$build/lib/libTamsoecrAT.so"
         --set "PathToTAMSOEcr=$work" --set "LogFileName=$work/log" --set "LogLevel=2"
         --set "Type=TCP" --set "Url=http://127.0.0.1:$term_port/" --set "Scheme=$scheme"
         --set "TimeoutConn=5" --set "TimeoutResp=$timeout_resp" --set "MaxCnt=1"
         --set "TimeoutExchange=3000" --set "RcpWidth=32")
fi
echo "demo-tamso: paying $amount through $([ "$mode" = kolva ] && echo "the KOLVA functions of tamsoecr.so" || echo "the 1C add-in libTamsoecrAT.so")"
set +e
paid_from=$(date +%s%N)
"${demo[@]}" &
pids+=($!)
echo "demo-tamso: demonstration program pid ${pids[-1]}"
wait "${pids[-1]}"
rc=$?
set -e
echo "demo-tamso: the payment took $(( ($(date +%s%N) - paid_from) / 1000000 )) ms"

if [ "$rc" -ne 0 ]; then
  echo "demo-tamso: the library's and the add-in's log say:"
  cat "$work"/ovma_*.log "$work"/log/*.log 2>/dev/null | tr -d '\r' | grep -aE '\[L0[01]\]' |
    grep -aiE 'error|failed|not exist|unknown|not found|cannot' |
    grep -avE 's_last_error = (0|400|401)$' | sed 's/^/  /' | tail -n 20 || true
fi
echo "demo-tamso: terminal simulator saw:"
sed -e 's/^[0-9-]* //' -e 's/^/  /' terminal.log
if [ -s relay.log ]; then
  echo "demo-tamso: processing-server stand-in saw:"
  sed -e 's/^[0-9-]* //' -e 's/^/  /' relay.log
fi
exit "$rc"
