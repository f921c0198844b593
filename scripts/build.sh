#!/usr/bin/env bash
# Builds the tree without sanitizers into build/release: the whole tree, or
# only the targets named. A new build tree is made for Ninja (an existing
# one keeps the generator it was made with); an existing tree is not
# configured again (the build itself runs CMake when a CMakeLists.txt
# changed).
#
#   scripts/build.sh [-j N] [--log FILE] [TARGET...]
#
#   -j N         run N compile jobs at once (also -jN, --jobs N; default: the
#                number of processors, nproc)
#   --log FILE   the configuration's and the compiler's output go to FILE
#                (started afresh); the terminal gets one line that shows
#                the share of the build done; when the build fails, the
#                path of FILE is printed
#   -h, --help   this text
#
#   TARGET       e.g. "deliverables": only what "cmake --install" installs
#                (the libraries, plug-ins and programs of an integrator,
#                no tests, simulators or benchmarks)
#
#   BUILD        the build tree to build in (absolute or relative to the
#                current directory) in place of build/release, e.g. on a
#                checkout this user cannot write
#
# The missing packages are installed first (scripts/deps.sh); when that
# fails, build.sh says so and exits 1 before it builds anything. A build
# tree this user cannot write is not touched: build.sh says so and exits 1.
set -euo pipefail
usage() { sed -n '/^#   scripts/,/^# The missing/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'; }
log=
jobs=
targets=()
# A job count: a whole number from 1 up.
set_jobs() {
  case "$1" in
    ''|*[!0-9]*|0*) echo "build: -j takes a number of jobs from 1 up, not \"$1\"" >&2; exit 2 ;;
  esac
  jobs=$1
}
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --log) [ $# -ge 2 ] || { echo "build: --log takes a file" >&2; exit 2; }; log=$2; shift ;;
    -j|--jobs) [ $# -ge 2 ] || { echo "build: $1 takes a number of jobs" >&2; exit 2; }; set_jobs "$2"; shift ;;
    -j*) set_jobs "${1#-j}" ;;
    --jobs=*) set_jobs "${1#--jobs=}" ;;
    --) shift; targets+=("$@"); break ;;
    -*) echo "build: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) targets+=("$1") ;;
  esac
  shift
done
build=build/release
if [ -n "${BUILD:-}" ]; then
  mkdir -p "$BUILD" 2>/dev/null || true
  build=$(cd "$BUILD" 2>/dev/null && pwd) || { echo "build: BUILD=$BUILD is no directory that can be made" >&2; exit 1; }
fi
cd "$(dirname "$0")/.."
root=$PWD
prog=build
# shellcheck source=scripts/pinpad-family.sh
. scripts/pinpad-family.sh
# shellcheck source=scripts/logged-build.sh
. scripts/logged-build.sh
if ! pinpad_writable_tree "$build"; then
  case "$build" in /*) ;; *) build=$root/$build ;; esac
  echo "build: cannot build in $build: this user cannot write it (a read-only checkout or another user's)" >&2
  echo "build: set BUILD to a build tree of your own (BUILD=/path/to/build $0 ...)" >&2
  exit 1
fi
[ -n "$jobs" ] || jobs=$(nproc)
target_args=()
[ ${#targets[@]} -eq 0 ] || target_args=(--target "${targets[@]}")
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
configure_and_build() {
  configure && cmake --build "$build" -j"$jobs" ${target_args[@]+"${target_args[@]}"}
}

# The packages first, with their own messages on standard error: a failed
# install is reported as that, not as a failed build.
scripts/deps.sh || { echo "build: installing the packages the build needs failed (scripts/deps.sh); nothing was built" >&2; exit 1; }

# The build goes through ccache when it is installed; ccache needs a cache
# directory this user can write (under the home by default). Without one (a
# home that cannot be written) the build goes without it.
if [ -z "${CCACHE_DISABLE:-}" ] && command -v ccache >/dev/null 2>&1; then
  cache_dir=$(ccache -k cache_dir 2>/dev/null) || cache_dir=
  if [ -z "$cache_dir" ] || ! { mkdir -p "$cache_dir" 2>/dev/null && [ -w "$cache_dir" ]; }; then
    export CCACHE_DISABLE=1
  fi
fi

if [ -z "$log" ]; then
  export NINJA_STATUS="[%f/%t] "
  configure >/dev/null
  cmake --build "$build" -j"$jobs" ${target_args[@]+"${target_args[@]}"}
  exit 0
fi

mkdir -p "$(dirname "$log")"
: >"$log"
echo "build: building ${targets[*]:-the whole tree} in $build (output in $log)" >&2
if ! logged_build build "$log" configure_and_build; then
  echo "build: the build failed; the compiler's output is in $log" >&2
  exit 1
fi
