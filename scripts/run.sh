#!/usr/bin/env bash
# The payment library's main job: one purchase through its exported
# functions against the simulator of one pin-pad family (default: the
# scripted Ingenico pin pad, which reaches its host through the library). In
# a temporary directory it starts the family's simulator (and the host
# simulator where the family reaches a host), writes "res/payvantor.cfg" from
# the sample (the family's pin-pad type over IP at the simulator's port, the
# host at the host simulator's port, log and files there) and runs the probe,
# which loads the library, with VESPRAHOME set to that directory. It prints
# the answer line, the receipt and the result parameters in UTF-8, stops the
# simulators and removes the directory on every exit.
#
#   scripts/run.sh [--pinpad FAMILY] [REQUEST LINE]
#
#   --pinpad FAMILY  ingenico (default; type ipp320), castles (the Ingenico
#                    driver, type castles), unipos, nlk (type nlkbase),
#                    orvena (through the stand-in KOLVA library) or yarus
#                    (type YarusP2100: the request ends before the pin pad)
#   REQUEST LINE     a protocol-15 request line (default "1 1 10000 25": cash
#                    register 1, purchase of 100.00, receipt 25)
#
#   PV_SIM_LOG       when set, the simulators' reports (each host request in
#                    hex, failed pin-pad steps) are added to that file
#
# Exit status: 0 when the answer code is 0 (for yarus: when the answer is
# this family's 950 and the pin pad got no connection), 1 for any other
# answer, 2 when the library did not start or a program is missing. The
# programs come from the build tree $BUILD (default build/release, built with
# scripts/build.sh, which installs what is missing, when it lacks them).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '13,29p' "$0" | sed 's/^# \{0,1\}//'; }
family=ingenico
line=
have_line=0
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --pinpad) [ $# -ge 2 ] || { usage >&2; exit 2; }; family=$2; shift ;;
    --pinpad=*) family=${1#--pinpad=} ;;
    --) shift; [ $# -le 1 ] || { echo "run: give the request line as one argument" >&2; exit 2; }
        [ $# -eq 0 ] || { line=$1; have_line=1; }; break ;;
    -*) echo "run: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) [ "$have_line" -eq 0 ] || { echo "run: give the request line as one argument" >&2; exit 2; }
       line=$1; have_line=1 ;;
  esac
  shift
done
[ "$have_line" -eq 1 ] || line="1 1 10000 25"

# What each family runs: its simulator (or library) and whether it reaches
# the host simulator.
case "$family" in
  ingenico|castles) needed="bin/ingenico_sim bin/host_sim" ;;
  unipos) needed="bin/unipos_sim bin/host_sim" ;;
  nlk) needed="bin/nlk_sim" ;;
  orvena) needed="lib/kolva_standin.so" ;;
  yarus) needed="bin/yarus_sim" ;;
  *) echo "run: --pinpad takes ingenico, castles, unipos, nlk, orvena or yarus" >&2; exit 2 ;;
esac
needed="$needed bin/vaprobe lib/payvantor_tls.so"

if [ -n "${BUILD:-}" ]; then
  build=$BUILD
else
  build=$root/build/release
  for f in $needed; do
    if [ ! -e "$build/$f" ]; then
      echo "run: building $build (scripts/build.sh)" >&2
      "$root/scripts/build.sh" >&2
      break
    fi
  done
fi
for f in $needed; do
  if [ ! -e "$build/$f" ]; then
    echo "run: $build/$f is missing (build the tree first)" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pv-run.XXXXXX")
pids=()
# Stops the simulators started so far; each prints its counts as it stops.
stop_sims() {
  local pid
  for pid in ${pids[@]+"${pids[@]}"}; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in ${pids[@]+"${pids[@]}"}; do
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}
cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  stop_sims
  if [ -n "${PV_SIM_LOG:-}" ]; then
    cat "$work"/*.err >>"$PV_SIM_LOG" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts a simulator (NAME COMMAND...) and sets sim_port to the port it
# prints as its first line. Should this script be killed, each simulator
# ends by itself (--idle 300).
sim_port=
start_sim() {
  local name=$1
  shift
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  local pid=$!
  pids+=("$pid")
  sim_port=
  for _ in $(seq 100); do
    if [ -s "$work/$name.out" ]; then
      sim_port=$(head -n 1 "$work/$name.out")
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  case "$sim_port" in
    ''|*[!0-9]*) cat "$work/$name.err" >&2; echo "run: the $name simulator did not start" >&2; exit 2 ;;
  esac
}

mkdir "$work/res"
# The sample configuration with the family's pin-pad type on IP at PORT.
write_cfg() {  # write_cfg TYPE PORT
  sed -e "s|^vantor.pinpad.type = .*|vantor.pinpad.type = $1|" \
      -e "s|^vantor.pinpad.line.type = .*|vantor.pinpad.line.type = ip|" \
      -e "s|^vantor.pinpad.line.ip = .*|vantor.pinpad.line.ip = 127.0.0.1|" \
      -e "s|^vantor.pinpad.line.port = .*|vantor.pinpad.line.port = $2|" \
      -e "s|^prot.db.dsn =.*|prot.db.dsn = $work/|" \
      -e "s|^log.file.name = .*|log.file.name = $work/payvantor.log|" \
      "$root/payvantor/res/payvantor.cfg" >"$work/res/payvantor.cfg"
}
cfg() { printf '%s\n' "$@" >>"$work/res/payvantor.cfg"; }
host_cfg() {
  cfg "" "# ---- host (the host simulator)" "host.prot = simple" "host.ip = 127.0.0.1" \
    "host.port = $host_port" "host.timeout = 5000" "host.connect.timeout = 5000"
}
# Texts of the scripts are written in UTF-8 here and played in cp1251.
to_cp1251() { iconv -f UTF-8 -t CP1251; }

# The host answers the first request with this block and echoes any later.
host_request='0200\x00\x7F\xFF request to host'
host_answer='0210\x00\x01 approved by host'
start_host() {
  start_sim host "$build/bin/host_sim" --idle 300 --reply "$host_answer"
  host_port=$sim_port
}

case "$family" in
  ingenico|castles)
    # An approved purchase whose pin pad relays a request to the host
    # through the library; a Castles pin pad speaks the same commands.
    start_host
    step() { printf 'exchange %s\t%s\n' "$1" "$2"; }
    {
      echo any
      step 'BEGINTR:' OK
      step 'STATUS:ВСТАВЬТЕ КАРТУ' OK
      step "CONNECT:4:127.0.0.1:$host_port" OK
      step "WRITE:4:$host_request" OK
      step 'READ:4:23' "4:$host_answer"
      step 'DISCONNECT:' OK
      step 'STORERC:00' OK
      step 'PRINT:      ТЕСТОВЫЙ МАГАЗИН' OK
      step 'PRINT:ТЕРМИНАЛ 20450001' OK
      step 'PRINT:ОПЛАТА ПОКУПКИ' OK
      step 'PRINT:СУММА 100.00' OK
      step 'PRINT:ОДОБРЕНО' OK
      step 'ENDTR' OK
    } | to_cp1251 >"$work/pinpad.script"
    start_sim ingenico "$build/bin/ingenico_sim" --idle 300 --script "$work/pinpad.script"
    if [ "$family" = castles ]; then write_cfg castles "$sim_port"; else write_cfg ipp320 "$sim_port"; fi
    host_cfg
    ;;
  unipos)
    # The purchase request, the pin pad's host connection, one block to the
    # host and its answer back, the disconnection and the approval with its
    # receipt text (fields "ID=VALUE" separated by tabs).
    start_host
    t=$'\t'
    {
      echo "take 25=1"
      echo "give 25=63${t}64=1${t}65=16${t}70=127.0.0.1;$host_port"
      echo "take 25=63${t}67=0"
      echo "give 25=63${t}64=0${t}65=17${t}70=$host_request"
      echo "take 25=63${t}67=0"
      echo "give 25=63${t}64=1${t}65=17"
      echo "take 25=63${t}67=0${t}70=$host_answer"
      echo "give 25=63${t}64=0${t}65=16"
      echo "take 25=63${t}67=0"
      echo "give 25=1${t}39=1${t}15=00${t}13=123456${t}10=400000******7899${t}6=20240115103000${t}90=0xDF^^      ТЕСТОВЫЙ МАГАЗИН~0xDA^^ТЕРМИНАЛ 20450001~0xDA^^ОПЛАТА ПОКУПКИ~0xDA^^СУММА 100.00~0xDA^^ОДОБРЕНО~0x4F^^A0000000031010"
      echo "expect-eot"
    } | to_cp1251 >"$work/pinpad.script"
    start_sim unipos "$build/bin/unipos_sim" --idle 300 --script "$work/pinpad.script"
    write_cfg unipos "$sim_port"
    host_cfg
    ;;
  nlk)
    # The simulator's own approved payment: two status frames and the answer.
    start_sim nlk "$build/bin/nlk_sim" --idle 300
    write_cfg nlkbase "$sim_port"
    ;;
  orvena)
    # The stand-in KOLVA library reads its answer beside the configuration
    # file that the library is initialised with.
    mkdir "$work/orvena"
    echo "# the stand-in KOLVA library's settings: none" >"$work/orvena/orvena.cfg"
    {
      echo 'params=ResponseCode=00'
      echo 'params=Approve=Y'
      echo 'params=PAN=400000******7899'
      echo 'params=RRN=000012345678'
      echo 'params=InvoiceNumber=000025'
      echo 'receipt=      ТЕСТОВЫЙ МАГАЗИН\\r\\nТЕРМИНАЛ 20450001\\r\\nОПЛАТА ПОКУПКИ\\r\\nСУММА 100.00\\r\\nОДОБРЕНО'
    } | to_cp1251 >"$work/orvena/kolva_standin.script"
    write_cfg orvena 0
    cfg "" "# ---- the library for Orvena terminals (the stand-in)" \
      "prot.pinpad.orvena.dll = $build/lib/kolva_standin.so" \
      "prot.pinpad.orvena.cfg = $work/orvena/orvena.cfg" "vantor.pinpad.tid.0 = 20450001"
    ;;
  yarus)
    start_sim yarus "$build/bin/yarus_sim" --idle 300
    write_cfg YarusP2100 0
    cfg "" "# ---- the Yarus pin pad" "prot.pinpad.yarus.host = 127.0.0.1" "prot.pinpad.yarus.port = $sim_port"
    ;;
esac

set +e
(cd "$work" && VESPRAHOME=$work "$build/bin/vaprobe" --lib "$build/lib/payvantor_tls.so" "$line") >"$work/probe.out"
rc=$?
set -e
cat "$work/probe.out"
if [ "$family" = yarus ] && [ "$rc" -ne 2 ]; then
  # The Yarus session ends every request after its session parameters,
  # before the pin-pad link is made: the answer is 950 and the pin pad is
  # never reached.
  stop_sims
  if head -n 1 "$work/probe.out" | grep -q '^950 ' &&
     grep -q '^yarus_sim: stopped .* after 0 connection' "$work/yarus.err"; then
    echo "run: a Yarus request ends before the pin pad: 950, no connection to yarus_sim" >&2
    rc=0
  else
    echo "run: a Yarus request should end with 950 before the pin pad (see $work/yarus.err)" >&2
    rc=1
  fi
fi
exit "$rc"
