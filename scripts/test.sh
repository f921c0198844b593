#!/usr/bin/env bash
# Installs what is missing, builds the tree under ASan+UBSan and runs every test;
# the concurrency tests run once more in a ThreadSanitizer build.
#
#   scripts/test.sh [-h|--help]
#
# The builds go to build/asan and build/tsan, their output to
# build/asan/test-build.log and build/tsan/test-build.log; the terminal gets
# one line that shows the share of each build done, and the path of the log
# when a build fails. The tests' own output is CTest's. The tests make their
# files in a directory of the run's own under $TMPDIR (default /tmp), which
# goes with the run; a file a test left there is named, and fails the run.
#
#   PV_TEST_CCACHE=1   build with ccache (off by default: a clean run would
#                      only add its hashing)
#
# Exit status: 0 when every test passed, 1 otherwise.
set -euo pipefail
usage() { sed -n '/^#   scripts/,/^# Exit status/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'; }
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  '') ;;
  *) echo "test: unknown argument $1" >&2; usage >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
# shellcheck source=scripts/logged-build.sh
. scripts/logged-build.sh
scripts/deps.sh || { echo "test: installing the packages the tests need failed (scripts/deps.sh); nothing was built or run" >&2; exit 1; }
jobs=$(nproc)
# The build trees below are kept between runs, so a run rebuilds only what
# changed; ccache would only add its hashing to a clean run. PV_TEST_CCACHE=1
# keeps it on.
[ "${PV_TEST_CCACHE:-0}" = 1 ] || export CCACHE_DISABLE=1
# A new build tree is generated for Ninja (less work per step than make); an
# existing one keeps the generator it was made with.
gen() { [ -f "$1/CMakeCache.txt" ] || echo "-GNinja"; }

# Configures and builds the tree DIR with the sanitizer SAN (and the targets
# given), its output in DIR/test-build.log; exits 1 when that fails.
build_tree() {  # build_tree DIR SAN [TARGET...]
  local dir=$1 san=$2 log=$1/test-build.log targets=()
  shift 2
  [ $# -eq 0 ] || targets=(--target "$@")
  mkdir -p "$dir"
  : >"$log"
  echo "test: building ${*:-the whole tree} under ${san^^} in $dir (output in $log)" >&2
  # shellcheck disable=SC2046
  if ! logged_build test "$log" cmake -S . -B "$dir" $(gen "$dir") -DCMAKE_BUILD_TYPE=CI -DCMAKE_CXX_FLAGS_CI="-O1 -g1" \
         -DCMAKE_C_FLAGS_CI="-O1 -g1" -DPV_SANITIZE="$san" -DPV_WERROR=ON -DPV_TEST_WHOLE=ON ||
     ! logged_build test "$log" cmake --build "$dir" -j"$jobs" ${targets[@]+"${targets[@]}"}; then
    echo "test: the build failed; the compiler's output is in $log" >&2
    exit 1
  fi
}

# The tests make their files in a directory of this run's own under $TMPDIR;
# whatever a test left there is named (a fault of that test) and removed with
# the directory.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/pv-test.XXXXXX")
# Open to every user as /tmp is (sticky): tests that run a program as another
# user reach their files through it.
chmod 1777 "$tmp"
leftovers() {
  local rc=$? left
  left=$(cd "$tmp" && find . -mindepth 1 -maxdepth 2 | sed 's|^\./||' | sort | head -n 20)
  if [ -n "$left" ]; then
    echo "test: the tests left these files behind (removed now):" >&2
    printf '%s\n' "$left" | sed 's/^/  /' >&2
    [ "$rc" -ne 0 ] || rc=1
  fi
  rm -rf "$tmp"
  exit "$rc"
}
trap leftovers EXIT

build_tree build/asan asan
# The leak check does not follow __tls_get_addr: at the end of a process that
# unloaded a library with thread-local data, GCC 12's runtime now and then
# reads a stale entry of it and fails the process.
TMPDIR=$tmp ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j"$jobs" --output-on-failure --timeout 300

build_tree build/tsan tsan pv_concurrency_tests
if [ -n "$(ctest --test-dir build/tsan -N -L concurrency | grep -E '^ +Test +#')" ]; then
  TMPDIR=$tmp TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp \
    ctest --test-dir build/tsan -j"$jobs" -L concurrency --output-on-failure --timeout 300
fi
