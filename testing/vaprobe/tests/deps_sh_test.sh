#!/usr/bin/env bash
# scripts/deps.sh with stand-ins for dpkg-query, apt-get, id and sudo on
# PATH: with every package present it does nothing; otherwise it installs
# exactly the missing ones (a package only configured, or one dpkg never
# heard of, counts as missing), through sudo when not root, says what it
# installs and names the step that failed. build.sh, test.sh and run.sh
# report a failed install as that and build nothing.
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
stubs=$tmp/stubs
mkdir -p "$stubs/nosudo" "$stubs/sudo"
# dpkg-query -W -f=FORMAT PKG...: a status line for each package named in
# $STUB_INSTALLED ("ALL": every one), "deinstall ok config-files" for those
# in $STUB_CONFIGURED, nothing for the others; exit 1 when one is not
# installed, as dpkg-query does. Logs the packages asked.
cat >"$stubs/nosudo/dpkg-query" <<'EOF'
#!/bin/bash
shift 2
printf '%s\n' "$@" >"$STUB_LOG.asked"
rc=0
for p in "$@"; do
  case " $STUB_INSTALLED " in
    " ALL "|*" $p "*) echo "$p install ok installed" ;;
    *) rc=1
       case " ${STUB_CONFIGURED:-} " in *" $p "*) echo "$p deinstall ok config-files" ;; esac ;;
  esac
done
exit "$rc"
EOF
cat >"$stubs/nosudo/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $*" >>"$STUB_LOG"
case "$1" in
  update) exit "${STUB_UPDATE_RC:-0}" ;;
  *) exit "${STUB_INSTALL_RC:-0}" ;;
esac
EOF
cat >"$stubs/nosudo/id" <<'EOF'
#!/bin/bash
echo "${STUB_UID:-0}"
EOF
cat >"$stubs/nosudo/cmake" <<'EOF'
#!/bin/bash
echo "cmake $*" >>"$STUB_LOG"
EOF
cp "$stubs"/nosudo/* "$stubs/sudo/"
cat >"$stubs/sudo/sudo" <<'EOF'
#!/bin/bash
echo "sudo $1" >>"$STUB_LOG"
exec env "$@"
EOF
chmod +x "$stubs"/*/*
command -v sudo >/dev/null && [ "$(command -v sudo)" != "$stubs/sudo/sudo" ] && sudo_on_path=1 || sudo_on_path=0

# A copy of the scripts, so that nothing (deps.sh's log, a build) is written
# in the tree under test.
copy=$tmp/tree
mkdir -p "$copy"
cp -r "$root/scripts" "$copy/"

# deps STUBDIR [VAR=VALUE...]: runs scripts/deps.sh with the stand-ins;
# rc, out (its output), calls (apt-get and sudo calls) and missing (the
# packages asked that are not in STUB_INSTALLED, in order).
deps() {
  local dir=$1
  shift
  : >"$tmp/log"
  out=$(env PATH="$stubs/$dir:$PATH" STUB_LOG="$tmp/log" STUB_INSTALLED= "$@" bash "$copy/scripts/deps.sh" 2>&1)
  rc=$?
  calls=$(cat "$tmp/log")
}
asked() { cat "$tmp/log.asked"; }
# The packages asked less those given.
less() { local p; asked | while read -r p; do case " $* " in *" $p "*) ;; *) printf '%s ' "$p" ;; esac; done | sed 's/ $//'; }

# ---- every package present: nothing installed, nothing said
deps nosudo STUB_INSTALLED=ALL
[ "$rc" -eq 0 ] && [ -z "$out" ] && [ -z "$calls" ] || fail "all present: exit $rc, said \"$out\", ran \"$calls\""
[ "$(asked | wc -l)" -ge 10 ] || fail "dpkg-query was asked for $(asked | wc -l) package(s)"

# ---- some present (one only configured, which is not installed): exactly
# the others are installed, after an update, and named
some="$(asked | sed -n '1p;3p;5p' | tr '\n' ' ')"
configured=$(asked | sed -n 2p)
deps nosudo STUB_INSTALLED="$some" STUB_CONFIGURED="$configured"
want=$(less $some)
case " $want " in *" $configured "*) ;; *) fail "the configured package $configured is not among the missing: $want" ;; esac
[ "$rc" -eq 0 ] || fail "some present: exit $rc: $out"
[ "$calls" = "apt-get update -qq
apt-get install -y -qq --no-install-recommends $want" ] || fail "some present: ran \"$calls\", want the install of $want"
grep -qxF "deps: missing packages: $want" <<<"$out" && grep -qxF "deps: installing $want (output in $copy/build/deps.log)" <<<"$out" &&
  grep -qxF "deps: installed $want" <<<"$out" || fail "some present: said \"$out\""
# One line a step: the output of apt-get is in the log only.
[ "$(grep -c . <<<"$out")" -eq 4 ] || fail "some present: more than a line a step: \"$out\""

# ---- none present (dpkg-query knows none of them): all are installed
deps nosudo STUB_INSTALLED=
[ "$rc" -eq 0 ] && grep -qxF "apt-get install -y -qq --no-install-recommends $(less)" <<<"$calls" ||
  fail "none present: exit $rc, ran \"$calls\""

# ---- the failed steps: exit 1 and a message that names the step
# CASE | environment | exit | the message | the apt-get calls
while IFS='|' read -r name env want_rc message want_calls; do
  # shellcheck disable=SC2086
  deps $env
  [ "$rc" -eq "$want_rc" ] || fail "$name: exit $rc: $out"
  grep -qF -- "$message" <<<"$out" || fail "$name: said \"$out\", want \"$message\""
  [ "$(grep -c . <<<"$calls")" -eq "$want_calls" ] || fail "$name: ran \"$calls\""
done <<'EOF'
update fails|nosudo STUB_UPDATE_RC=100|1|deps: 'apt-get update' failed; the packages were not installed: |1
install fails|nosudo STUB_INSTALL_RC=100|1|deps: 'apt-get install' failed; these packages are needed: |2
not root, with sudo|sudo STUB_UID=1000|0|deps: installed |4
EOF
grep -q '^sudo DEBIAN_FRONTEND=noninteractive$' <<<"$calls" || fail "not root: apt-get not run through sudo: $calls"
if [ "$sudo_on_path" = 0 ]; then
  deps nosudo STUB_UID=1000
  [ "$rc" -eq 1 ] && [ -z "$calls" ] && grep -qF 'run scripts/deps.sh as root' <<<"$out" ||
    fail "not root, no sudo: exit $rc, ran \"$calls\", said \"$out\""
  # What is missing and what to run come first; nothing says it installs.
  head -n 1 <<<"$out" | grep -q '^deps: missing packages: ' && ! grep -q 'installing' <<<"$out" ||
    fail "not root, no sudo: said \"$out\""
fi

# ---- the scripts that run it: a failed install is reported as that, and
# nothing is configured or built
for cmd in "build.sh" "build.sh --log $tmp/build.log" "test.sh" "run.sh"; do
  : >"$tmp/log"
  # shellcheck disable=SC2086
  out=$(env -u BUILD PATH="$stubs/nosudo:$PATH" STUB_LOG="$tmp/log" STUB_INSTALLED= STUB_INSTALL_RC=100 \
        "$copy/scripts/"$cmd 2>&1)
  rc=$?
  [ "$rc" -ne 0 ] || fail "$cmd succeeded with a failed install: $out"
  grep -qF "deps: 'apt-get install' failed" <<<"$out" || fail "$cmd: deps.sh's message is missing: $out"
  grep -qE '^(build|test): installing the packages .* failed \(scripts/deps.sh\)' <<<"$out" ||
    fail "$cmd does not name the failed step: $out"
  grep -q 'the build failed' <<<"$out" && fail "$cmd blames the build: $out"
  grep -q '^cmake' "$tmp/log" && fail "$cmd ran cmake after a failed install: $(cat "$tmp/log")"
done
echo "deps.sh: all checks passed"
