#!/usr/bin/env bash
# One purchase through tillbridge, the console bridge, against the simulator
# of one pin-pad family (as scripts/run.sh, whose families it shares). In a
# temporary directory it starts the simulators, puts a copy of tillbridge
# beside a link to the payment library and the "payvantor.cfg" of the family
# (tillbridge loads both from its own directory and writes its answer files
# there), runs it and prints the three answer files in UTF-8. Everything is
# stopped and removed on every exit.
#
#   scripts/run-tillbridge.sh [--pinpad FAMILY] [ARGUMENT...]
#
#   --pinpad FAMILY  ingenico (default), castles, unipos, nlk, orvena or yarus
#   ARGUMENT...      tillbridge's own arguments (default "15 1 1 10000 25":
#                    protocol 15, cash register 1, purchase of 100.00,
#                    receipt 25); "-a" runs the request asynchronously
#
# Exit status: tillbridge's (the answer code modulo 256; for yarus 0 when the
# answer is this family's 950 and the pin pad got no connection, 1
# otherwise), 2 when a program is missing. tillbridge's console lines are
# printed on standard error when it exits with another status than 0. The
# programs come from the build tree $BUILD (default build/release, built with
# scripts/build.sh when it lacks them).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '10,23p' "$0" | sed 's/^# \{0,1\}//'; }
family=ingenico
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  --pinpad) [ $# -ge 2 ] || { usage >&2; exit 2; }; family=$2; shift 2 ;;
  --pinpad=*) family=${1#--pinpad=}; shift ;;
esac
[ $# -gt 0 ] || set -- 15 1 1 10000 25

prog=run-tillbridge
# shellcheck source=scripts/pinpad-family.sh
. "$root/scripts/pinpad-family.sh"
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
for f in aresult.txt arecimg.txt arecpar.txt; do
  echo "--- $f ---"
  if [ -f "$work/till/$f" ]; then
    iconv -f CP1251 -t UTF-8 "$work/till/$f" | tr -d '\r' | sed -e '$a\'
  fi
done
if [ "$family" = yarus ]; then
  if pinpad_yarus_as_expected "$work/till/aresult.txt"; then rc=0; else rc=1; fi
elif [ "$rc" -ne 0 ]; then
  cat "$work/till.console" >&2
fi
exit "$rc"
