#!/usr/bin/env bash
# Builds the tree without sanitizers into build/release: the whole tree, or
# only the targets named. A new build tree is made for Ninja (an existing
# one keeps the generator it was made with); an existing tree is not
# configured again (the build itself runs CMake when a CMakeLists.txt
# changed).
#
#   scripts/build.sh [--log FILE] [TARGET...]
#
#   --log FILE   the configuration's and the compiler's output go to FILE
#                (started afresh); the terminal gets one line that shows
#                the share of the build done; when the build fails, the
#                path of FILE is printed
#
# The missing packages are installed first (scripts/deps.sh); when that
# fails, build.sh says so and exits 1 before it builds anything.
set -euo pipefail
cd "$(dirname "$0")/.."
log=
if [ "${1:-}" = --log ]; then
  [ $# -ge 2 ] || { echo "build: --log takes a file" >&2; exit 2; }
  log=$2
  shift 2
fi
jobs=$(nproc)
build=build/release
target_args=()
[ $# -eq 0 ] || target_args=(--target "$@")
# What configures the tree when it is new (or its configuration did not
# finish); nothing once it exists.
configure() {
  local gen=-GNinja
  if [ -f "$build/CMakeCache.txt" ]; then
    [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ] || return 0
    gen=
  fi
  cmake -S . -B "$build" $gen -DCMAKE_BUILD_TYPE=Release -DPV_SANITIZE=none
}
# Ninja's status line of each step ("[N/M] ..."; make's "[ P%] ...").
export NINJA_STATUS="[%f/%t] "

# The packages first, with their own messages on standard error: a failed
# install is reported as that, not as a failed build.
deps() {
  scripts/deps.sh && return 0
  echo "build: installing the packages the build needs failed (scripts/deps.sh); nothing was built" >&2
  exit 1
}

if [ -z "$log" ]; then
  deps
  configure >/dev/null
  cmake --build "$build" -j"$jobs" ${target_args[@]+"${target_args[@]}"}
  exit 0
fi

# Reads the build's output, appends it to the log and keeps one line on a
# terminal up to date with the share done (on anything else: only the end).
progress() {
  local line shown= share tty=0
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
      printf '\rbuild: %3d%% done' "$share" >&2
      shown=$share
    fi
  done
  [ "$tty" = 0 ] || printf '\r\033[K' >&2
}

deps
mkdir -p "$(dirname "$log")"
: >"$log"
echo "build: building ${*:-the whole tree} in $build (output in $log)" >&2
set +e
{ configure && cmake --build "$build" -j"$jobs" ${target_args[@]+"${target_args[@]}"}; } 2>&1 | progress
rc=${PIPESTATUS[0]}
set -e
if [ "$rc" -ne 0 ]; then
  echo "build: the build failed; the compiler's output is in $log" >&2
  exit 1
fi
