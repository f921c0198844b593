#!/usr/bin/env bash
# The payment library's main job: one purchase through its exported
# functions against the scripted Ingenico pin pad. In a temporary directory
# it starts the Ingenico pin-pad simulator, writes "res/payvantor.cfg" from
# the sample (pin-pad type ipp320 over IP at the simulator's port, log and
# files there) and runs the probe, which loads the library, with VESPRAHOME
# set to that directory. It prints the answer line, the receipt and the
# result parameters in UTF-8, stops the simulator and removes the directory
# on every exit.
#
#   scripts/run.sh [REQUEST LINE]
#
#   REQUEST LINE   a protocol-15 request line (default "1 1 10000 25": cash
#                  register 1, purchase of 100.00, receipt 25)
#
# Exit status: 0 when the answer code is 0, 1 for any other answer, 2 when the
# library did not start or a program is missing. The programs come from the
# build tree $BUILD (default build/release, built with scripts/build.sh,
# which installs what is missing, when it lacks them).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  -h|--help) sed -n '10,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
[ $# -le 1 ] || { echo "run: give the request line as one argument" >&2; exit 2; }
line=${1:-"1 1 10000 25"}

if [ -n "${BUILD:-}" ]; then
  build=$BUILD
else
  build=$root/build/release
  if [ ! -x "$build/bin/vaprobe" ] || [ ! -x "$build/bin/ingenico_sim" ] ||
     [ ! -f "$build/lib/payvantor_tls.so" ]; then
    echo "run: building $build (scripts/build.sh)" >&2
    "$root/scripts/build.sh" >&2
  fi
fi
for f in bin/ingenico_sim bin/vaprobe lib/payvantor_tls.so; do
  if [ ! -e "$build/$f" ]; then
    echo "run: $build/$f is missing (build the tree first)" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pv-run.XXXXXX")
sim_pid=
cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$sim_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The simulator prints its port as its first line; it ends itself when left
# idle for long.
"$build/bin/ingenico_sim" --idle 300 >"$work/ingenico_sim.out" 2>"$work/ingenico_sim.err" &
sim_pid=$!
port=
for _ in $(seq 100); do
  if [ -s "$work/ingenico_sim.out" ]; then
    port=$(head -n 1 "$work/ingenico_sim.out")
    break
  fi
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
case "$port" in
  ''|*[!0-9]*) cat "$work/ingenico_sim.err" >&2; echo "run: the pin-pad simulator did not start" >&2; exit 2 ;;
esac

mkdir "$work/res"
sed -e "s|^vantor.pinpad.type = .*|vantor.pinpad.type = ipp320|" \
    -e "s|^vantor.pinpad.line.type = .*|vantor.pinpad.line.type = ip|" \
    -e "s|^vantor.pinpad.line.ip = .*|vantor.pinpad.line.ip = 127.0.0.1|" \
    -e "s|^vantor.pinpad.line.port = .*|vantor.pinpad.line.port = $port|" \
    -e "s|^prot.db.dsn =.*|prot.db.dsn = $work/|" \
    -e "s|^log.file.name = .*|log.file.name = $work/payvantor.log|" \
    "$root/payvantor/res/payvantor.cfg" >"$work/res/payvantor.cfg"

set +e
(cd "$work" && VESPRAHOME=$work "$build/bin/vaprobe" --lib "$build/lib/payvantor_tls.so" "$line")
rc=$?
set -e
exit "$rc"
