#!/usr/bin/env bash
# scripts/run.sh on the build tree under test ($BUILD): the purchase through
# the library and its Ingenico driver against the Ingenico simulator, whose
# pin pad relays a request to the host simulator, prints the answer, receipt
# and result and exits 0, the host gets the request unchanged, every pin-pad
# step gets its answer, and no process and no directory are left behind;
# without its simulator, and against a pin pad that is not there, the main
# command fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
: "${BUILD:?BUILD names the build tree}"
fail() { echo "FAIL: $*" >&2; exit 1; }

tmp=$(mktemp -d)
simlog=$(mktemp)
trap 'rm -rf "$tmp" "$simlog" "$simlog.out"' EXIT
export TMPDIR=$tmp

# ---- the purchase
# run.sh runs in a session of its own, so that what it leaves running can be
# told from the processes of tests that run beside this one.
PV_SIM_LOG=$simlog setsid -w "$root/scripts/run.sh" >"$simlog.out" &
sid=$!
wait "$sid"
rc=$?
out=$(cat "$simlog.out")
rm -f "$simlog.out"
[ "$rc" -eq 0 ] || fail "run.sh exited $rc: $out"
[ "$(printf '%s\n' "$out" | head -n 1)" = '0 "OK" ' ] || fail "first line: $(printf '%s\n' "$out" | head -n 1)"
grep -q '^--- receipt ---$' <<<"$out" || fail "no receipt"
grep -q 'ОДОБРЕНО' <<<"$out" || fail "receipt not in UTF-8: $out"
grep -q '000000000025' <<<"$out" || fail "result parameters (receipt number): $out"
[ -z "$(ls -A "$tmp")" ] || fail "left behind: $(ls -A "$tmp")"
# The host got the pin pad's block (a 0200 with the test card's track 2 and PIN block) once.
grep -qx 'host_sim: request of 40 bytes: 303230303020058020c01000134000001234567899d29122010000073190468f5a3c9e71b2d4f086' "$simlog" ||
  fail "the host did not get the request: $(cat "$simlog")"
[ "$(grep -c '^host_sim: request' "$simlog")" -eq 1 ] || fail "host requests: $(cat "$simlog")"
# The pin pad reports nothing but its stop: no step went wrong.
[ "$(grep '^ingenico_sim: ' "$simlog" | grep -vc '^ingenico_sim: stopped ')" -eq 0 ] ||
  fail "pin-pad steps failed: $(cat "$simlog")"
grep -q '^ingenico_sim: stopped (SIGTERM) after 1 connection' "$simlog" || fail "pin pad: $(cat "$simlog")"
# None of the simulators that run.sh started may be left.
left=$(pgrep -s "$sid")
[ -z "$left" ] || fail "left running: $(ps -o pid,args -p "$(echo $left | tr ' ' ,)")"

# ---- every script of scripts/ answers --help, as a program
for script in "$root"/scripts/*.sh; do
  help=$("$script" --help 2>&1) || fail "$script --help: $help"
  [ -n "$help" ] || fail "$script --help printed nothing"
done

# ---- without a home to write, the try-outs' own build tree is one under
# $TMPDIR named by the checkout and the user, kept while it is this user's
# own 0700 directory and no link
own_tree() {
  (prog=run; . "$root/scripts/pinpad-family.sh"; unset XDG_CACHE_HOME
   HOME=/proc/no-home TMPDIR=$tmp/own pinpad_own_tree)
}
mkdir -p "$tmp/own"
first=$(own_tree) && second=$(own_tree) || fail "no own build tree"
[ "$first" = "$second" ] || fail "a new build tree each run: $first, $second"
case "$first" in "$tmp/own/payvantor-build-"*"-$(id -u)") ;; *) fail "own build tree: $first" ;; esac
[ "$(stat -c %a "$first")" = 700 ] || fail "own build tree mode: $(stat -c %a "$first")"
chmod 755 "$first"
[ "$(own_tree)" != "$first" ] || fail "a tree others can read is reused"
rmdir "$first" && mkdir -m 0700 "$tmp/own/elsewhere" && ln -s "$tmp/own/elsewhere" "$first"
[ "$(own_tree)" != "$first" ] || fail "a link is reused"
rm -rf "$tmp/own"

# ---- a request line given
out=$("$root/scripts/run.sh" "1 24 0 1") || true
[ -n "$out" ] || fail "no output for a given line"

# ---- no simulator in the tree: the command fails
fake=$tmp/fake
mkdir -p "$fake/bin"
ln -s "$BUILD/bin/vaprobe" "$fake/bin/vaprobe"
BUILD=$fake "$root/scripts/run.sh" >/dev/null 2>&1 && fail "run.sh succeeded without the simulator"
rm -rf "$fake"

# ---- the probe against a pin pad that does not answer fails
work=$tmp/nopp
mkdir -p "$work/res"
sed -e "s|^vantor.pinpad.line.port = .*|vantor.pinpad.line.port = 1|" \
    -e "s|^vantor.pinpad.timeout = .*|vantor.pinpad.timeout = 2000|" \
    -e "s|^prot.db.dsn =.*|prot.db.dsn = $work/|" \
    -e "s|^log.file.name = .*|log.file.name = $work/payvantor.log|" \
    "$root/payvantor/res/payvantor.cfg" >"$work/res/payvantor.cfg"
(cd "$work" && VESPRAHOME=$work timeout 60 "$BUILD/bin/vaprobe" >/dev/null 2>&1)
rc=$?
[ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] || fail "probe without a pin pad exited $rc"
rm -rf "$work"
echo "run.sh: all checks passed"
