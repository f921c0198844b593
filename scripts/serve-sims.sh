#!/usr/bin/env bash
# The simulators of one pin-pad family left serving, for a cash-register
# program of one's own: in a work directory it starts them as scripts/run.sh
# does (the pin pad over TCP, or over a pseudo-terminal with --pty, and the
# host simulator where the family reaches a host), writes
# "res/payvantor.cfg" there pointing at them, prints what to give one's
# program and waits. Every request that reaches the pin pad is played the
# script of the request line given (scripts/sims/FAMILY/, filled in with its
# amount, receipt number and RRN, as run.sh does): a request with another
# operation or amount meets a step the simulator did not expect and is not
# approved. Ctrl-C (SIGINT) or SIGTERM stops the simulators, prints the
# steps that went wrong, and removes the directory (unless --keep).
#
#   scripts/serve-sims.sh [--keep] [--pinpad FAMILY] [--pty] [REQUEST LINE]
#
#   --keep           keep the work directory at the end and print its path
#   --pinpad FAMILY  ingenico (default), castles, unipos, nlk, orvena or yarus
#   --pty            the pin pad on a serial line: its simulator serves a
#                    pseudo-terminal, which the configuration names as
#                    "vantor.pinpad.port" (ingenico, castles, unipos, nlk)
#   REQUEST LINE     the request the simulators expect (default
#                    "1 1 10000 25": a purchase of 100.00, receipt 25)
#
#   BUILD            the build tree of the programs, as for run.sh
#
# Printed on standard output, one a line: "config=<path of the
# configuration file>", "home=<the directory for VESPRAHOME>", "log=<the
# library's log>", "pinpad=<address or pseudo-terminal>" and, for a family
# that reaches a host, "host=<address>" (the host simulator, which answers
# every request with the 23 bytes "0210\x00\x01 approved by host" that the
# Ingenico and Unipos scripts relay), then "ready".
# Exit status: 0 when the simulators met only the steps they expected, 1
# when one met a step it did not expect, 2 when a program is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '/^#   scripts/,/^set -euo/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'; }
family=ingenico
keep=0
pinpad_pty=0
line=
have_line=0
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --keep) keep=1 ;;
    --pty) pinpad_pty=1 ;;
    --pinpad) [ $# -ge 2 ] || { usage >&2; exit 2; }; family=$2; shift ;;
    --pinpad=*) family=${1#--pinpad=} ;;
    -*) echo "serve-sims: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) [ "$have_line" -eq 0 ] || { echo "serve-sims: give the request line as one argument" >&2; exit 2; }
       line=$1; have_line=1 ;;
  esac
  shift
done
[ "$have_line" -eq 1 ] || line="1 1 10000 25"

prog=serve-sims
# shellcheck source=scripts/pinpad-family.sh
. "$root/scripts/pinpad-family.sh"
if [ "$pinpad_pty" = 1 ]; then
  case "$family" in
    orvena|yarus) echo "serve-sims: --pty: the $family pin pad has no serial line here" >&2; exit 2 ;;
  esac
fi
read -r -a fields <<<"$line"
pinpad_operation "$family" "${fields[1]:-}" "${fields[2]:-0}" "${fields[3]:-0}" \
  "$(pinpad_line_rrn "${fields[4]:-}" "${fields[5]:-}" "${fields[6]:-}")"
pinpad_programs "$family"

# Serving: no idle limit, and the host answers every request of the run.
pinpad_idle=0
pinpad_host_replies=1000
pinpad_begin
pinpad_start "$family" "$work/res/payvantor.cfg"
pinpad_at=$(sed -n 's/^vantor.pinpad.port = //p' "$work/res/payvantor.cfg")
[ -n "$pinpad_at" ] || pinpad_at=127.0.0.1:$(sed -n 's/^vantor.pinpad.line.port = //p' "$work/res/payvantor.cfg")

# From here a stop signal ends the serving, not the script.
stopping=0
signalled=0
trap 'signalled=1; stopping=1' INT TERM
script_name=${pinpad_op_script##*/}
echo "config=$work/res/payvantor.cfg"
echo "home=$work"
echo "log=$work/payvantor.log"
echo "pinpad=$pinpad_at"
[ -z "${host_port:-}" ] || echo "host=127.0.0.1:$host_port"
echo "ready"
echo "serve-sims: the $family simulators serve \"$line\" ($script_name); Ctrl-C stops them" >&2

while [ "$stopping" = 0 ]; do
  for pid in ${pids[@]+"${pids[@]}"}; do
    kill -0 "$pid" 2>/dev/null || stopping=1
  done
  sleep 0.2 || true
done
# A Ctrl-C reaches the simulators too: only an end without a signal is news.
sleep 0.2 || true
[ "$signalled" = 1 ] || echo "serve-sims: a simulator ended by itself" >&2
trap pinpad_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
rc=0
pinpad_check || rc=1
[ "$rc" -ne 0 ] || echo "serve-sims: every step went as the simulators expected" >&2
exit "$rc"
