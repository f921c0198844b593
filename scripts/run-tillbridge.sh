#!/usr/bin/env bash
# One purchase through tillbridge, the console bridge, against the simulator
# of one pin-pad family (as scripts/run.sh, whose families it shares). In a
# temporary directory it starts the simulators, puts a copy of tillbridge
# beside a link to the payment library and the "payvantor.cfg" of the family
# (tillbridge loads both from its own directory and writes its answer files
# there), runs it and prints the three answer files in UTF-8. The simulators
# play the script of the request's operation (as run.sh). Everything is
# stopped and removed on every exit.
#
#   scripts/run-tillbridge.sh [--keep] [--pinpad FAMILY] [ARGUMENT...]
#
#   --keep           keep the work directory (tillbridge's directory "till"
#                    with its configuration, log and answer files, the
#                    simulators' scripts and reports) and print its path
#   --pinpad FAMILY  ingenico (default), castles, unipos, nlk, orvena or yarus
#   ARGUMENT...      tillbridge's own arguments (default "15 1 1 10000 25":
#                    protocol 15, cash register 1, purchase of 100.00,
#                    receipt 25; options alone, such as "-v" or "-r", get
#                    the default request after them); "-a" runs the
#                    request asynchronously
#
# Exit status: tillbridge's (the answer code modulo 256; for yarus 0 when the
# answer is the library's for the line, 950 for operations 1, 4, 5 and 29
# and 985 for the others, and the pin pad got no connection, 1 otherwise), 1 when a simulator met a step it did not expect (that step is
# printed on standard error, before the answer files), 2 when a program is
# missing. An operation without a script of its own goes to the library
# all the same (the simulator declines it). tillbridge's console lines are
# printed on standard error when it exits with another status than 0. The
# programs come from the build tree $BUILD (absolute or relative; default
# build/release, built with scripts/build.sh when it lacks them).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '/^#   scripts/,/^set -euo/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'; }
family=ingenico
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --keep) keep=1; shift ;;
    --pinpad) [ $# -ge 2 ] || { usage >&2; exit 2; }; family=$2; shift 2 ;;
    --pinpad=*) family=${1#--pinpad=}; shift ;;
    *) break ;;
  esac
done
# The request's operation and amount: tillbridge's positional arguments are
# the protocol id and the request line (a "-" and a digit is a value); -c,
# -d and -l take a value.
positional=()
skip=0
for a in "$@"; do
  if [ "$skip" = 1 ]; then skip=0; continue; fi
  case "$a" in
    -c|-cfg|-d|-dll|-l|-llen|-C|-CFG|-D|-DLL|-L|-LLEN) skip=1 ;;
    -[0-9]*) positional+=("$a") ;;
    -*) ;;
    *) positional+=("$a") ;;
  esac
done
# Options alone (-v, -r, -a): the default request after them.
if [ ${#positional[@]} -eq 0 ]; then
  positional=(15 1 1 10000 25)
  set -- "$@" "${positional[@]}"
fi

prog=run-tillbridge
# shellcheck source=scripts/pinpad-family.sh
. "$root/scripts/pinpad-family.sh"
# tillbridge sends "0" for a value not given: as the fifth piece of a line
# of protocol 15, an RRN of 0.
rrn=
[ "${positional[0]}" != 15 ] || rrn=$(pinpad_line_rrn "${positional[5]:-0}")
pinpad_operation "$family" "${positional[2]:-}" "${positional[3]:-0}" "${positional[4]:-0}" "$rrn"
pinpad_programs "$family" bin/tillbridge

pinpad_begin
mkdir "$work/till"
cp "$build/bin/tillbridge" "$work/till/"
ln -s "$build/lib/payvantor_tls.so" "$work/till/payvantor_tls.so"
pinpad_start "$family" "$work/till/payvantor.cfg"

set +e
(cd "$work/till" && ./tillbridge "$@") >"$work/till.console" 2>&1
rc=$?
set -e
# What the simulators met comes first: a mismatch is said before the answer.
sims_ok=0
if [ "$family" = yarus ]; then
  if pinpad_yarus_as_expected "$work/till/aresult.txt"; then rc=0; else rc=1; fi
else
  pinpad_check || sims_ok=1
fi
for f in aresult.txt arecimg.txt arecpar.txt; do
  echo "--- $f ---"
  if [ -f "$work/till/$f" ]; then
    iconv -f CP1251 -t UTF-8 "$work/till/$f" | tr -d '\r' | sed -e '$a\'
  fi
done
if [ "$family" != yarus ]; then
  [ "$rc" -eq 0 ] || cat "$work/till.console" >&2
  if [ "$sims_ok" -ne 0 ]; then rc=1; fi
fi
exit "$rc"
