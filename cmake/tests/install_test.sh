#!/usr/bin/env bash
# cmake --install of the build tree under test ($BUILD) into a temporary
# prefix: the libraries and plug-ins under lib/, the headers under include/,
# the programs under bin/ (finding their libraries), the sample settings
# under share/, and pkg-config files from which a program that calls each C
# library compiles, links and runs. $PV_SAN_FLAGS are the sanitizer flags of
# the tree (a program linked against its libraries needs them too).
set -uo pipefail
: "${BUILD:?BUILD names the build tree}"
fail() { echo "FAIL: $*" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

cmake --install "$BUILD" --prefix "$prefix" >"$tmp/install.log" 2>&1 || fail "install: $(cat "$tmp/install.log")"

for f in lib/payvantor_tls.so lib/tamsoecr.so lib/screenlet11.so lib/dialoglet.so lib/libTamsoecrAT.so \
         lib/pkgconfig/payvantor_tls.pc lib/pkgconfig/tamsoecr.pc \
         include/payvantor.h include/platform/pv_callconv.h include/tamsoecr.h \
         bin/kassomat bin/tillbridge share/payvantor/payvantor.cfg share/payvantor/payvantor-real.cfg.sample \
         share/payvantor/ssl.cfg.sample \
         share/tamsoecr/setup.txt.sample; do
  [ -f "$prefix/$f" ] || fail "$f is not installed: $(cd "$prefix" && find . | sort)"
done
for f in bin/kassomat bin/tillbridge; do
  [ -x "$prefix/$f" ] || fail "$f is not executable"
done
# The sample for a real pin pad and host sets every key of the README's
# table of time-outs.
readme=$(dirname "$0")/../../README.md
keys=$(sed -n '/^## Time-outs of a request/,/^## /p' "$readme" | sed -n 's/^| "\([a-z0-9.]*\)" |.*/\1/p')
[ -n "$keys" ] || fail "no keys in the README's time-out table"
for k in $keys; do
  grep -q "^$k = " "$prefix/share/payvantor/payvantor-real.cfg.sample" || fail "the real sample lacks $k"
done
# tillbridge loads the library from its own directory.
[ "$(readlink -f "$prefix/bin/payvantor_tls.so")" = "$(readlink -f "$prefix/lib/payvantor_tls.so")" ] ||
  fail "bin/payvantor_tls.so does not lead to the library"
# The installed programs find their libraries without LD_LIBRARY_PATH.
missing=$(env -u LD_LIBRARY_PATH ldd "$prefix/bin/kassomat" "$prefix/bin/tillbridge" 2>&1 | grep 'not found')
[ -z "$missing" ] || fail "libraries not found: $missing"

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
san=${PV_SAN_FLAGS:-}

# The payment library from a C++ program and from a C99 program (payvantor.h
# is C and C++).
cat >"$tmp/pv.cpp" <<'SRC'
#include <cstdio>
#include "payvantor.h"
int main() { std::printf("%d\n", static_cast<int>(vaGetVersion())); return 0; }
SRC
flags=$(pkg-config --cflags --libs payvantor_tls) || fail "pkg-config payvantor_tls"
case "$flags" in *"-I$prefix/"*) ;; *) fail "payvantor_tls flags: $flags" ;; esac
g++ -std=c++20 $san "$tmp/pv.cpp" -o "$tmp/pv" $flags 2>"$tmp/cc.log" || fail "payvantor_tls: $(cat "$tmp/cc.log")"
out=$(LD_LIBRARY_PATH=$prefix/lib "$tmp/pv") || fail "the payment library's caller did not run"
[ "$out" -gt 0 ] 2>/dev/null || fail "vaGetVersion answered $out"
version=$out

cat >"$tmp/pv.c" <<'SRC'
#include <stdio.h>
#include "payvantor.h"
int main(void) {
  /* The run-time prototypes fit the functions; no session is started. */
  PFN_vaGetVersion version = vaGetVersion;
  PFN_vaIsCodeSucessfull success = vaIsCodeSucessfull;
  PFN_vaInitInstance init = vaInitInstance;
  PFN_vaReleaseInstance release = vaReleaseInstance;
  const bool ok = success(0) && !success(950);
  printf("%d %d %d\n", (int)version(), ok ? 1 : 0, init != NULL && release != NULL && VA_DESCR_PINPAD_TYPE > 0);
  return 0;
}
SRC
gcc -std=c99 -Wall -Wextra -Werror -pedantic $san "$tmp/pv.c" -o "$tmp/pvc" $flags 2>"$tmp/cc.log" ||
  fail "payvantor_tls from C: $(cat "$tmp/cc.log")"
out=$(cd "$tmp" && LD_LIBRARY_PATH=$prefix/lib "$tmp/pvc") || fail "the payment library's C caller did not run"
[ "$out" = "$version 1 1" ] || fail "the C caller answered $out (vaGetVersion $version)"

# The Tamso client library from a C program.
cat >"$tmp/tamso.c" <<'SRC'
#include <stdio.h>
#include "tamsoecr.h"
int main(void) {
  int params = 0, receipt = 0;
  /* Before KOLVA_Init no operation runs. */
  const int rc = KOLVA_Proc("MessageID=PUR\n", &params, &receipt);
  printf("%d %d %d\n", rc, params, receipt);
  return 0;
}
SRC
flags=$(pkg-config --cflags --libs tamsoecr) || fail "pkg-config tamsoecr"
gcc $san "$tmp/tamso.c" -o "$tmp/tamso" $flags 2>"$tmp/cc.log" || fail "tamsoecr: $(cat "$tmp/cc.log")"
out=$(cd "$tmp" && LD_LIBRARY_PATH=$prefix/lib "$tmp/tamso") || fail "the Tamso library's caller did not run"
[ "$out" = "-1 1 1" ] || fail "KOLVA_Proc before KOLVA_Init: $out"
echo "install: all checks passed"
