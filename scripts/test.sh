#!/usr/bin/env bash
# Installs what is missing, builds the tree under ASan+UBSan and runs every test;
# the concurrency tests run once more in a ThreadSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh || { echo "test: installing the packages the tests need failed (scripts/deps.sh); nothing was built or run" >&2; exit 1; }
jobs=$(nproc)
# The build trees below are kept between runs, so a run rebuilds only what
# changed; ccache would only add its hashing to a clean run. PV_TEST_CCACHE=1
# keeps it on.
[ "${PV_TEST_CCACHE:-0}" = 1 ] || export CCACHE_DISABLE=1
# A new build tree is generated for Ninja (less work per step than make); an
# existing one keeps the generator it was made with.
gen() { [ -f "$1/CMakeCache.txt" ] || echo "-GNinja"; }

cmake -S . -B build/asan $(gen build/asan) -DCMAKE_BUILD_TYPE=CI -DCMAKE_CXX_FLAGS_CI="-O1 -g1" -DCMAKE_C_FLAGS_CI="-O1 -g1" -DPV_SANITIZE=asan -DPV_WERROR=ON -DPV_TEST_WHOLE=ON >/dev/null
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j"$jobs" --output-on-failure --timeout 300

cmake -S . -B build/tsan $(gen build/tsan) -DCMAKE_BUILD_TYPE=CI -DCMAKE_CXX_FLAGS_CI="-O1 -g1" -DCMAKE_C_FLAGS_CI="-O1 -g1" -DPV_SANITIZE=tsan -DPV_WERROR=ON -DPV_TEST_WHOLE=ON >/dev/null
cmake --build build/tsan -j"$jobs" --target pv_concurrency_tests
if [ -n "$(ctest --test-dir build/tsan -N -L concurrency | grep -E '^ +Test +#')" ]; then
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp \
    ctest --test-dir build/tsan -j"$jobs" -L concurrency --output-on-failure --timeout 300
fi
