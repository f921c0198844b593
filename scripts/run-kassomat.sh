#!/usr/bin/env bash
# The demonstration cash-register program kassomat under a script, without a
# screen, against the simulator of one pin-pad family (as scripts/run.sh,
# whose families it shares). In a temporary directory it starts the
# simulators, writes the family's "payvantor.cfg" there (kassomat opens its
# sessions with "payvantor.cfg" of its current directory) and runs kassomat
# with the script. The simulators play the script of the operation that
# kassomat's script selects ("select 1013 NN.", NN the operation's code, as
# run.sh) with its amount ("set 1010 AMOUNT"), receipt number ("set 1008")
# and RRN ("set 1015"), as kassomat sends them; a script that selects none
# gets the purchase's. Everything is stopped and removed on every exit.
#
#   scripts/run-kassomat.sh [--keep] [--pinpad FAMILY] [--script FILE]
#
#   --keep           keep the work directory (configuration, log, kassomat's
#                    files, the simulators' scripts and reports) and print
#                    its path
#   --pinpad FAMILY  ingenico (default), castles, unipos, nlk, orvena or yarus
#   --script FILE    kassomat's script (commands in kassomat/KassoScript.h);
#                    default: a purchase of 100.00 from the operation list,
#                    then the answer line and the output log are printed
#                    (select takes an item without the blanks that pad it
#                    in a list):
#                        select 1013 01.ОПЛАТА
#                        set 1010 10000
#                        click 1012
#                        print 1053
#                        log
#                        exit
#
# Exit status: kassomat's (0 when its script ran), 1 when a simulator met a
# step it did not expect (that step is printed on standard error, before
# kassomat's output), 2 when a program is missing. An operation without a
# script of its own goes to the library all the same (the simulator
# declines it). The programs come from the build tree $BUILD (absolute or
# relative; default build/release, built with scripts/build.sh when it
# lacks them).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '/^#   scripts/,/^set -euo/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'; }
family=ingenico
keep=0
script=
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --keep) keep=1 ;;
    --pinpad) [ $# -ge 2 ] || { usage >&2; exit 2; }; family=$2; shift ;;
    --pinpad=*) family=${1#--pinpad=} ;;
    --script) [ $# -ge 2 ] || { usage >&2; exit 2; }; script=$2; shift ;;
    *) echo "run-kassomat: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
if [ -n "$script" ]; then
  [ -r "$script" ] || { echo "run-kassomat: cannot read $script" >&2; exit 2; }
  script=$(cd "$(dirname "$script")" && pwd)/$(basename "$script")
fi

default_script=("select 1013 01.ОПЛАТА" "set 1010 10000" "click 1012" "print 1053" "log" "exit")
# The operation, the amount, the receipt number and the RRN the script sets
# last; kassomat's own values where it sets none.
op=1
amount=101
receipt=1
rrn=10000101136
while IFS= read -r l; do
  case "$l" in
    "select 1013 "[0-9][0-9]*) op=${l#select 1013 }; op=${op:0:2} ;;
    "set 1010 "*) amount=${l#set 1010 } ;;
    "set 1008 "*) receipt=${l#set 1008 } ;;
    "set 1015 "*) rrn=${l#set 1015 } ;;
    "set 1015") rrn= ;;
  esac
done < <(if [ -n "$script" ]; then tr -d '\r' <"$script"; else printf '%s\n' "${default_script[@]}"; fi)
# kassomat sends the amount without its leading zeros, and the RRN field
# without them, padded with zeros to 12 characters (none when it is empty).
amount=${amount#"${amount%%[!0]*}"}
amount=${amount:-0}
rrn=${rrn#"${rrn%%[!0]*}"}
if [ -n "$rrn" ]; then
  while [ "${#rrn}" -lt 12 ]; do rrn=0$rrn; done
fi

prog=run-kassomat
# shellcheck source=scripts/pinpad-family.sh
. "$root/scripts/pinpad-family.sh"
pinpad_operation "$family" "$((10#$op))" "$amount" "$receipt" "$rrn"
pinpad_programs "$family" bin/kassomat

pinpad_begin
pinpad_start "$family" "$work/payvantor.cfg"
if [ -z "$script" ]; then
  script=$work/kassomat.script
  printf '%s\n' "${default_script[@]}" >"$script"
fi

set +e
(cd "$work" && "$build/bin/kassomat" --script "$script") >"$work/kassomat.out"
rc=$?
set -e
# What the simulators met comes first: a mismatch is said before the answer.
if ! pinpad_check; then rc=1; fi
cat "$work/kassomat.out"
exit "$rc"
