#!/usr/bin/env bash
# The payment library's main job: one request (by default a purchase)
# through its exported functions against the simulator of one pin-pad
# family (default: the scripted Ingenico pin pad, which reaches its host
# through the library). In a temporary directory it starts the family's
# simulator (and the host simulator where the family reaches a host), writes
# "res/payvantor.cfg" from the sample (the family's pin-pad type over IP at
# the simulator's port, the host at the host simulator's port, log and files
# there) and runs the probe, which loads the library, with VESPRAHOME set to
# that directory. The simulators play the script of the line's operation
# (scripts/sims/FAMILY/), which expects that operation with the line's
# amount and answers it; a simulator that meets a step it does not expect
# hangs up, so nothing is approved after it. A line whose operation has no
# script goes to the library all the same, and the simulator declines
# whatever reaches it (decline.script). It prints what the simulators met
# that they did not expect, then the answer line, the receipt and the
# result parameters in UTF-8, stops the simulators and removes the
# directory on every exit.
#
#   scripts/run.sh [--keep] [--pinpad FAMILY] [REQUEST LINE]
#
#   --keep           keep the work directory (configuration, log, the
#                    simulators' scripts and reports) and print its path
#   --pinpad FAMILY  ingenico (default; type ipp320), castles (the Ingenico
#                    driver, type castles), unipos, nlk (type nlkbase),
#                    orvena (through the stand-in KOLVA library) or yarus
#                    (type YarusP2100: the request ends before the pin pad)
#   REQUEST LINE     a protocol-15 request line (default "1 1 10000 25": cash
#                    register 1, purchase of 100.00, receipt 25); operations
#                    with scripts: purchase 1, cancel 2, refund 3,
#                    settlement 4, journal 6, the pin pad's echo test 24
#                    (those the family has); the simulator declines any
#                    other
#
#   PV_SIM_LOG       when set, the simulators' reports (each host request in
#                    hex, failed pin-pad steps) are added to that file
#
# Exit status: 0 when the answer code is 0 and the simulators met only the
# steps they expected (for yarus: when the answer is the code the library
# answers the line with, 950 for operations 1, 4, 5 and 29 and 985 for the
# others, and the pin pad got no connection), 1 for any other answer or when a simulator
# met a step it did not expect (that step is printed on standard error), 2
# when the library did not start, a program is missing or the build failed.
# The programs come from the build tree $BUILD when it is set (absolute or
# relative to the current directory; nothing is built then); otherwise
# scripts/build.sh brings the programs of the run up to date in
# build/release, with the compiler's output in build/release/run-build.log
# (a build/release that this user cannot write is used as it is when it
# holds the programs).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '/^#   scripts/,/^set -euo/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'; }
family=ingenico
keep=0
line=
have_line=0
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --keep) keep=1 ;;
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

prog=run
# shellcheck source=scripts/pinpad-family.sh
. "$root/scripts/pinpad-family.sh"
read -r -a fields <<<"$line"
pinpad_operation "$family" "${fields[1]:-}" "${fields[2]:-0}" "${fields[3]:-0}" \
  "$(pinpad_line_rrn "${fields[4]:-}" "${fields[5]:-}" "${fields[6]:-}")"
pinpad_programs "$family" bin/vaprobe

pinpad_begin
pinpad_start "$family" "$work/res/payvantor.cfg"

set +e
(cd "$work" && VESPRAHOME=$work "$build/bin/vaprobe" --lib "$build/lib/payvantor_tls.so" "$line") >"$work/probe.out"
rc=$?
set -e
# What the simulators met comes first: a mismatch is said before the answer.
if [ "$family" = yarus ] && [ "$rc" -ne 2 ]; then
  if pinpad_yarus_as_expected "$work/probe.out"; then rc=0; else rc=1; fi
elif ! pinpad_check && [ "$rc" -ne 2 ]; then
  rc=1
fi
cat "$work/probe.out"
exit "$rc"
