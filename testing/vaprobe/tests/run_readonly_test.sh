#!/usr/bin/env bash
# The try-out scripts from a checkout this user cannot write, run as another
# user (nobody, through setpriv; only where the test runs as root, skipped
# otherwise): without BUILD run.sh builds in a tree of the user's own and
# approves; where no such tree can be made each script says that it cannot
# build there and what to do, with no "Permission denied"; a build/release it
# cannot write that holds the programs is used as it is; a relative BUILD
# works.
# The programs are those of the build tree under test ($BUILD).
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
: "${BUILD:?BUILD names the build tree}"
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "runs as another user only when started as root"
command -v setpriv >/dev/null || skip "no setpriv"
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
as_nobody test -x "$BUILD/bin/vaprobe" -a -r "$BUILD/lib/payvantor_tls.so" ||
  skip "the build tree $BUILD is not readable by another user"

tmp=$(mktemp -d)
trap 'chmod -R u+w "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
# The checkout: the scripts and the sample configuration, root's and
# read-only; the work directories go to a directory every user can write.
tree=$tmp/tree
mkdir -p "$tree/payvantor/res" "$tmp/work"
cp -r "$root/scripts" "$tree/"
cp "$root/payvantor/res/payvantor.cfg" "$tree/payvantor/res/"
chmod 1777 "$tmp/work"
chmod -R a-w "$tree"

# nobody CMD...: runs CMD as nobody from $tmp; rc, out (standard output),
# err (standard error) and all (both).
nobody() {
  out=$(cd "$tmp" && as_nobody env -u BUILD TMPDIR="$tmp/work" "$@" 2>"$tmp/err")
  rc=$?
  err=$(cat "$tmp/err")
  all="$err
$out"
}

# ---- no BUILD, no build tree, and none of the user's own can be made (a
# home and a $TMPDIR it cannot write): a message that says what to do
mkdir -p "$tmp/ro"
chmod 555 "$tmp/ro"
# SCRIPT | ARGUMENTS | exit | its name in messages | the variable it names
while IFS='|' read -r script args want_rc name var; do
  # shellcheck disable=SC2086
  nobody env HOME=/nonexistent TMPDIR="$tmp/ro" "$tree/scripts/$script" $args
  [ "$rc" -eq "$want_rc" ] || fail "$script: exit $rc: $out"
  grep -q 'Permission denied' <<<"$all" && fail "$script: $all"
  grep -qF "$name: cannot build in $tree/build/release: this user cannot write it" <<<"$err" &&
    grep -qF "$name: set $var to a build tree that holds the programs" <<<"$err" || fail "$script: $all"
done <<'EOF'
run.sh||2|run|BUILD
run-kassomat.sh|--pinpad nlk|2|run-kassomat|BUILD
run-tillbridge.sh|--pinpad nlk|2|run-tillbridge|BUILD
demo-tamso.sh||3|demo-tamso|BUILD
EOF

# ---- no BUILD on a whole checkout it cannot write: the programs are built
# in a tree of the user's own, under its home's cache (where a git checkout
# gives the sources)
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  src=$tmp/src
  mkdir -p "$src" "$tmp/home"
  git -C "$root" archive HEAD | tar -x -C "$src"
  chmod 777 "$tmp/home"
  chmod -R a-w "$src"
  nobody env HOME="$tmp/home" "$src/scripts/run.sh"
  [ "$rc" -eq 0 ] && head -n 1 <<<"$out" | grep -q '^0 "OK"' || fail "run.sh on a whole read-only checkout: exit $rc: $all"
  grep -qF "run: $src/build/release cannot be written here: the programs are built in $tmp/home/.cache/payvantor/build-" \
    <<<"$err" || fail "run.sh did not say where it builds: $all"
  grep -q 'Permission denied' <<<"$all" && fail "run.sh on a whole read-only checkout: $all"
fi

# ---- a relative BUILD, from the directory the user is in
rel=$(realpath --relative-to="$tmp" "$BUILD")
nobody env BUILD="$rel" "$tree/scripts/run.sh" --pinpad nlk
[ "$rc" -eq 0 ] && [ "$(head -n 1 <<<"$out")" = '0 "OK"' ] || fail "run.sh, BUILD=$rel: exit $rc: $all"
nobody env BUILD="$rel" "$tree/scripts/run-tillbridge.sh" --pinpad nlk
[ "$rc" -eq 0 ] && grep -qx '0 "OK"' <<<"$out" || fail "run-tillbridge.sh, BUILD=$rel: exit $rc: $all"
nobody env BUILD=no/such/tree "$tree/scripts/run.sh"
[ "$rc" -eq 2 ] && grep -qF 'run: BUILD=no/such/tree is no directory' <<<"$err" || fail "BUILD=no/such/tree: exit $rc: $all"

# ---- a build/release this user cannot write that holds the programs
chmod u+w "$tree"
mkdir -p "$tree/build"
ln -s "$BUILD" "$tree/build/release"
chmod -R a-w "$tree"
nobody "$tree/scripts/run-kassomat.sh" --pinpad nlk
[ "$rc" -eq 0 ] && grep -qx '0 "OK"' <<<"$out" || fail "run-kassomat.sh on a tree it cannot write: exit $rc: $all"
grep -qF "run-kassomat: $tree/build/release cannot be written here: its programs are used as they are" <<<"$err" ||
  fail "run-kassomat.sh did not say it uses the tree as it is: $all"

# ---- the Tamso demonstration with a relative BUILD (where the tree has it)
if [ -x "$BUILD/bin/tamso_demo" ] && [ -e "$BUILD/lib/libTamsoecrAT.so" ]; then
  nobody env BUILD="$rel" "$tree/scripts/demo-tamso.sh" --timeout-resp 30
  [ "$rc" -eq 0 ] || fail "demo-tamso.sh, BUILD=$rel: exit $rc: $all"
fi
[ -z "$(ls -A "$tmp/work")" ] || fail "left behind: $(ls -A "$tmp/work")"
echo "try-out scripts as another user on a read-only checkout: all checks passed"
