#!/usr/bin/env bash
# A build whose output goes to a log, for scripts/build.sh and
# scripts/test.sh (sourced; "set -euo pipefail" holds):
#
#   logged_build PROG LOG COMMAND...
#
# runs COMMAND with its standard output and error appended to LOG; on a
# terminal one line ("PROG: NN% done") shows the share of the build done,
# from Ninja's "[N/M] " and make's "[ NN%] " lines. Answers COMMAND's exit
# status.

# Run by itself (e.g. with --help): this text, nothing else.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  sed -n '2,/^$/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'
  exit 0
fi

# Reads the build's output, appends it to LOG and keeps one line on a
# terminal up to date with the share done (on anything else: nothing).
logged_build_progress() {  # logged_build_progress PROG LOG
  local prog=$1 log=$2 line shown= share tty=0
  [ -t 2 ] && tty=1
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    share=
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\  ]]; then
      share=$((100 * BASH_REMATCH[1] / BASH_REMATCH[2]))
    elif [[ $line =~ ^\[\ *([0-9]+)%\]\  ]]; then
      share=${BASH_REMATCH[1]}
    fi
    if [ -n "$share" ] && [ "$share" != "$shown" ] && [ "$tty" = 1 ]; then
      printf '\r%s: %3d%% done' "$prog" "$share" >&2
      shown=$share
    fi
  done
  [ "$tty" = 0 ] || printf '\r\033[K' >&2
}

logged_build() {  # logged_build PROG LOG COMMAND...
  local prog=$1 log=$2 rc
  shift 2
  # Ninja's status line of each step ("[N/M] ..."; make's "[ P%] ...").
  export NINJA_STATUS="[%f/%t] "
  set +e
  "$@" 2>&1 | logged_build_progress "$prog" "$log"
  rc=${PIPESTATUS[0]}
  set -e
  return "$rc"
}
