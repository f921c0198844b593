#!/usr/bin/env bash
# The simulators of one pin-pad family left serving, for a cash-register
# program of one's own: in a work directory it starts them as scripts/run.sh
# does (the pin pad over TCP, or over a pseudo-terminal with --pty, and the
# host simulator where the family reaches a host), writes
# "res/payvantor.cfg" there pointing at them, prints what to give one's
# program and waits. The simulators serve request after request, each
# request the script of what it asks (scripts/sims/FAMILY/: purchase,
# cancel, refund, settlement, journal, the echo test, those the family
# has), chosen by its first message, with its amount, receipt number and
# RRN as the request gives them; a request that no script takes is
# declined (the family's decline.script) and fails the check. With REQUEST
# LINEs only their scripts are served, filled in as run.sh fills them, so a
# request with another operation or amount is declined. Ctrl-C (SIGINT) or
# SIGTERM stops the simulators, prints the script each request got and
# what went wrong, and removes the directory (unless --keep).
#
#   scripts/serve-sims.sh [--keep] [--pinpad FAMILY] [--pty] [REQUEST LINE...]
#
#   --keep           keep the work directory at the end and print its path
#   --pinpad FAMILY  ingenico (default), castles, unipos, nlk, orvena or yarus
#   --pty            the pin pad on a serial line: its simulator serves a
#                    pseudo-terminal, which the configuration names as
#                    "vantor.pinpad.port" (ingenico, castles, unipos, nlk)
#   REQUEST LINE     serve only these requests (e.g. "1 1 10000 25": a
#                    purchase of 100.00, receipt 25); default: every
#                    operation of the family, any amount
#
#   BUILD            the build tree of the programs, as for run.sh
#
# Printed on standard output, one a line: "config=<path of the
# configuration file>", "home=<the directory for VESPRAHOME>", "log=<the
# library's log>", "pinpad=<address or pseudo-terminal>" and, for a family
# that reaches a host, "host=<address>" (the host simulator, which answers
# every request with the 23 bytes "0210\x00\x01 approved by host" that the
# Ingenico and Unipos scripts relay), then "ready".
# Exit status: 0 when every request got a script of its own and the
# simulators met only the steps they expected, 1 when a request was
# declined as one that no script takes or a simulator met a step it did not
# expect, 2 when a program is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '/^#   scripts/,/^set -euo/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'; }
family=ingenico
keep=0
pinpad_pty=0
lines=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --keep) keep=1 ;;
    --pty) pinpad_pty=1 ;;
    --pinpad) [ $# -ge 2 ] || { usage >&2; exit 2; }; family=$2; shift ;;
    --pinpad=*) family=${1#--pinpad=} ;;
    -*) echo "serve-sims: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) lines+=("$1") ;;
  esac
  shift
done

prog=serve-sims
# shellcheck source=scripts/pinpad-family.sh
. "$root/scripts/pinpad-family.sh"
if [ "$pinpad_pty" = 1 ]; then
  case "$family" in
    orvena|yarus) echo "serve-sims: --pty: the $family pin pad has no serial line here" >&2; exit 2 ;;
  esac
fi
# The family named and, for a Yarus pin pad, the default request's code.
pinpad_operation "$family" 1 10000 25
if [ "${#lines[@]}" -gt 0 ]; then
  pinpad_served=lines
  pinpad_served_lines=("${lines[@]}")
else
  pinpad_served=1
fi
pinpad_programs "$family"

# Serving: no idle limit, and the host answers every request of the run.
pinpad_idle=0
pinpad_host_replies=1000
pinpad_begin
pinpad_start "$family" "$work/res/payvantor.cfg"
pinpad_at=$(sed -n 's/^vantor.pinpad.port = //p' "$work/res/payvantor.cfg")
[ -n "$pinpad_at" ] || pinpad_at=127.0.0.1:$(sed -n 's/^vantor.pinpad.line.port = //p' "$work/res/payvantor.cfg")

sim_names_all=(${sim_names[@]+"${sim_names[@]}"})
# From here a stop signal ends the serving, not the script.
stopping=0
signalled=0
trap 'signalled=1; stopping=1' INT TERM
echo "config=$work/res/payvantor.cfg"
echo "home=$work"
echo "log=$work/payvantor.log"
echo "pinpad=$pinpad_at"
[ -z "${host_port:-}" ] || echo "host=127.0.0.1:$host_port"
echo "ready"
if [ "${#lines[@]}" -gt 0 ]; then
  echo "serve-sims: the $family simulators serve $(printf '"%s" ' "${lines[@]}")request after request; Ctrl-C stops them" >&2
else
  echo "serve-sims: the $family simulators serve every operation of the family, request after request; Ctrl-C stops them" >&2
fi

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
# The script each request got, as the simulators reported it.
for name in ${sim_names_all[@]+"${sim_names_all[@]}"}; do
  sed -n 's/^[a-z_]*: \(request [0-9]*: [^ ]*\)$/'"$name"': \1/p' "$work/$name.err" 2>/dev/null |
    sed 's/^/serve-sims: /' >&2
done
[ "$rc" -ne 0 ] || echo "serve-sims: every step went as the simulators expected" >&2
exit "$rc"
