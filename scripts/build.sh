#!/usr/bin/env bash
# Builds the tree without sanitizers into build/release: the whole tree, or
# only the targets named.
#
#   scripts/build.sh [--log FILE] [TARGET...]
#
#   --log FILE   the configuration's and the compiler's output go to FILE
#                (started afresh) and the terminal gets one line; when the
#                build fails, the path of FILE is printed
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
if [ -z "$log" ]; then
  scripts/deps.sh
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPV_SANITIZE=none >/dev/null
  cmake --build "$build" -j"$jobs" ${target_args[@]+"${target_args[@]}"}
  exit 0
fi

mkdir -p "$(dirname "$log")"
: >"$log"
echo "build: building ${*:-the whole tree} in $build (output in $log)" >&2
if ! { scripts/deps.sh &&
       cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPV_SANITIZE=none &&
       cmake --build "$build" -j"$jobs" ${target_args[@]+"${target_args[@]}"}; } >>"$log" 2>&1; then
  echo "build: the build failed; the compiler's output is in $log" >&2
  exit 1
fi
