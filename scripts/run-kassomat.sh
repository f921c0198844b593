#!/usr/bin/env bash
# The demonstration cash-register program kassomat under a script, without a
# screen, against the simulator of one pin-pad family (as scripts/run.sh,
# whose families it shares). In a temporary directory it starts the
# simulators, writes the family's "payvantor.cfg" there (kassomat opens its
# sessions with "payvantor.cfg" of its current directory) and runs kassomat
# with the script. Everything is stopped and removed on every exit.
#
#   scripts/run-kassomat.sh [--pinpad FAMILY] [--script FILE]
#
#   --pinpad FAMILY  ingenico (default), castles, unipos, nlk, orvena or yarus
#   --script FILE    kassomat's script (commands in kassomat/KassoScript.h);
#                    default: a purchase of 100.00 from the operation list,
#                    then the answer line and the output log are printed:
#                        select 1013 01.ОПЛАТА
#                        set 1010 10000
#                        click 1012
#                        print 1053
#                        log
#                        exit
#
# Exit status: kassomat's (0 when its script ran), 2 when a program is
# missing. The programs come from the build tree $BUILD (default
# build/release, built with scripts/build.sh when it lacks them).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '9,24p' "$0" | sed 's/^# \{0,1\}//'; }
family=ingenico
script=
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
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

prog=run-kassomat
# shellcheck source=scripts/pinpad-family.sh
. "$root/scripts/pinpad-family.sh"
pinpad_programs "$family" bin/kassomat

pinpad_begin
pinpad_start "$family" "$work/payvantor.cfg"
if [ -z "$script" ]; then
  script=$work/kassomat.script
  printf '%s\n' "select 1013 01.ОПЛАТА" "set 1010 10000" "click 1012" "print 1053" "log" "exit" >"$script"
fi

set +e
(cd "$work" && "$build/bin/kassomat" --script "$script")
rc=$?
set -e
exit "$rc"
