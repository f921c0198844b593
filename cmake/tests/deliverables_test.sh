#!/usr/bin/env bash
# The target "deliverables" of the build tree under test ($BUILD, made for
# Ninja) builds what "cmake --install" installs and nothing of the tests: it
# stands on each installed library and program, and on no test program, test
# helper, simulator or benchmark.
set -uo pipefail
: "${BUILD:?BUILD names the build tree}"
fail() { echo "FAIL: $*" >&2; exit 1; }

direct=$(ninja -C "$BUILD" -t query deliverables 2>&1) || fail "no target deliverables: $direct"
for f in lib/payvantor_tls.so lib/tamsoecr.so lib/screenlet11.so lib/dialoglet.so lib/libTamsoecrAT.so \
         bin/kassomat bin/tillbridge; do
  grep -qx "    $f" <<<"$direct" || fail "deliverables does not build $f: $direct"
done
targets=$(ninja -C "$BUILD" -t inputs deliverables | sed -n 's/^cmake_object_order_depends_target_//p')
[ -n "$targets" ] || fail "deliverables stands on no target"
extra=$(grep -E '_tests$|^pvtest|_sim$|^pv_test|^bench|gtest|gmock|benchmark|vaprobe|standin|stub' <<<"$targets")
[ -z "$extra" ] || fail "deliverables builds test code: $extra"
echo "deliverables: all checks passed"
