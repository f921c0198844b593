#!/usr/bin/env bash
# Installs the Debian packages the project needs; a no-op, silent, when all
# are present.
#
#   scripts/deps.sh [-h|--help]
#
# Says which packages are missing and prints one line for each step
# (apt-get update, apt-get install) with the path of the log that keeps
# their output: build/deps.log of the checkout, or $TMPDIR/payvantor-deps.log
# (default /tmp) where the checkout cannot be written. The output of a step
# is shown only when the step fails. As root it installs directly, as
# another user through sudo; a user without sudo is told what is missing
# and what to run, and nothing is installed.
#
# Exit status: 0 when every package is installed, 1 when some are missing
# and could not be installed.
set -euo pipefail
usage() { sed -n '/^#   scripts/,/^# Exit status/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'; }
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  '') ;;
  *) echo "deps: unknown argument $1" >&2; usage >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
pkgs=(build-essential cmake ninja-build lld pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev
      libssl-dev libcurl4-openssl-dev uuid-dev libtinyxml-dev libiniparser-dev
      rapidjson-dev librapidxml-dev openjdk-17-jdk-headless tmux
      openssl curl)
# One look at the package database for all of them. dpkg-query exits 1 when
# any of them is not installed (and prints nothing for a package it never
# heard of): that is the answer sought here, not a failure.
status=$(dpkg-query -W -f='${Package} ${Status}\n' "${pkgs[@]}" 2>/dev/null || true)
installed=" $(printf '%s\n' "$status" | sed -n 's/^\([^ :]*\)\(:[^ ]*\)\{0,1\} install ok installed$/\1/p' | tr '\n' ' ') "
missing=()
for p in "${pkgs[@]}"; do
  case "$installed" in *" $p "*) ;; *) missing+=("$p") ;; esac
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps: missing packages: ${missing[*]}" >&2
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "deps: only root can install them and there is no sudo here: run scripts/deps.sh as root, or as root" >&2
    echo "deps:   apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    echo "deps: then try again" >&2
    exit 1
  fi
  sudo=(sudo DEBIAN_FRONTEND=noninteractive)
fi
export DEBIAN_FRONTEND=noninteractive

# The log of the steps' output: beside the build trees, or in $TMPDIR.
log=$root/build/deps.log
if ! { mkdir -p "$root/build" && : >>"$log"; } 2>/dev/null; then
  log=${TMPDIR:-/tmp}/payvantor-deps.log
  : >>"$log"
fi

# Runs one step with its output added to the log; on failure shows that
# output and says what failed (FAILED, the message).
step() {  # step WHAT FAILED COMMAND...
  local what=$1 failed=$2 start
  shift 2
  echo "deps: $what (output in $log)" >&2
  start=$(($(stat -c %s "$log") + 1))
  printf '==== %s: %s\n' "$(date '+%F %T')" "$*" >>"$log"
  if ! "$@" >>"$log" 2>&1 </dev/null; then
    tail -c +"$start" "$log" >&2
    echo "deps: $failed ${missing[*]} (the output above is in $log)" >&2
    exit 1
  fi
}
step "updating the package lists" "'apt-get update' failed; the packages were not installed:" \
  "${sudo[@]}" apt-get update -qq
step "installing ${missing[*]}" "'apt-get install' failed; these packages are needed:" \
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "deps: installed ${missing[*]}" >&2
