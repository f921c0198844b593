#!/usr/bin/env bash
# The payment library's main job: one purchase through its exported
# functions against the scripted Ingenico pin pad, which reaches its host
# through the library. In a temporary directory it starts the host simulator
# and the Ingenico pin-pad simulator, writes "res/payvantor.cfg" from the
# sample (pin-pad type ipp320 over IP at the pin-pad simulator's port, the
# host at the host simulator's port, log and files there) and runs the probe,
# which loads the library, with VESPRAHOME set to that directory. The pin pad
# sends CONNECT, WRITE (a request block), READ (the host's answer) and
# DISCONNECT before it stores the result and prints the receipt. It prints
# the answer line, the receipt and the result parameters in UTF-8, stops both
# simulators and removes the directory on every exit.
#
#   scripts/run.sh [REQUEST LINE]
#
#   REQUEST LINE   a protocol-15 request line (default "1 1 10000 25": cash
#                  register 1, purchase of 100.00, receipt 25)
#
#   PV_SIM_LOG     when set, the simulators' reports (each host request in
#                  hex, failed pin-pad steps) are added to that file
#
# Exit status: 0 when the answer code is 0, 1 for any other answer, 2 when the
# library did not start, a program is missing or the build failed. The
# programs come from the build tree $BUILD when it is set (nothing is built
# then); otherwise scripts/build.sh brings the programs of the run up to date
# in build/release (the compiler's output goes to build/release/run-build.log).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  -h|--help) sed -n '14,26p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
[ $# -le 1 ] || { echo "run: give the request line as one argument" >&2; exit 2; }
line=${1:-"1 1 10000 25"}

# What the run needs from the build tree: the targets scripts/build.sh brings
# up to date and the files they make.
targets=(payvantor_tls dialoglet screenlet11 vaprobe host_sim ingenico_sim)
needed=(bin/ingenico_sim bin/host_sim bin/vaprobe lib/payvantor_tls.so)

if [ -n "${BUILD:-}" ]; then
  build=$BUILD
else
  build=$root/build/release
  "$root/scripts/build.sh" --log "$build/run-build.log" "${targets[@]}" || exit 2
fi
for f in "${needed[@]}"; do
  if [ ! -e "$build/$f" ]; then
    echo "run: $build/$f is missing (build the tree first)" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pv-run.XXXXXX")
pids=()
cleanup() {
  local rc=$?
  trap - EXIT INT TERM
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

# The host answers the first request with this block and echoes any later.
host_request='0200\x00\x7F\xFF request to host'
host_answer='0210\x00\x01 approved by host'
start_sim host "$build/bin/host_sim" --idle 300 --reply "$host_answer"
host_port=$sim_port

# The pin pad's script: an approved purchase whose pin pad relays a request
# to the host through the library (one step a line, texts in cp1251).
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
} | iconv -f UTF-8 -t CP1251 >"$work/pinpad.script"
start_sim ingenico "$build/bin/ingenico_sim" --idle 300 --script "$work/pinpad.script"
port=$sim_port

mkdir "$work/res"
sed -e "s|^vantor.pinpad.type = .*|vantor.pinpad.type = ipp320|" \
    -e "s|^vantor.pinpad.line.type = .*|vantor.pinpad.line.type = ip|" \
    -e "s|^vantor.pinpad.line.ip = .*|vantor.pinpad.line.ip = 127.0.0.1|" \
    -e "s|^vantor.pinpad.line.port = .*|vantor.pinpad.line.port = $port|" \
    -e "s|^prot.db.dsn =.*|prot.db.dsn = $work/|" \
    -e "s|^log.file.name = .*|log.file.name = $work/payvantor.log|" \
    "$root/payvantor/res/payvantor.cfg" >"$work/res/payvantor.cfg"
printf '%s\n' "" "# ---- host (the host simulator)" "host.prot = simple" "host.ip = 127.0.0.1" \
  "host.port = $host_port" "host.timeout = 5000" "host.connect.timeout = 5000" >>"$work/res/payvantor.cfg"

set +e
(cd "$work" && VESPRAHOME=$work "$build/bin/vaprobe" --lib "$build/lib/payvantor_tls.so" "$line")
rc=$?
set -e
exit "$rc"
