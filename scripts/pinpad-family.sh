#!/usr/bin/env bash
# The pin-pad families of the main job, for scripts/run.sh,
# scripts/run-tillbridge.sh and scripts/run-kassomat.sh (sourced; "set -euo
# pipefail" holds). The caller sets root (the source tree), prog (its name
# for messages) and keep (1: keep the work directory); pinpad_programs
# FAMILY FILE... sets build and checks that it holds the programs
# (pinpad_needed lists a family's); pinpad_operation FAMILY CODE AMOUNT
# picks the simulators' scripts of the operation asked (a script that
# declines when it has none); pinpad_begin makes the work directory $work; pinpad_start
# FAMILY CFG starts the family's simulator (and the host simulator where the
# family reaches a host) with those scripts and writes the configuration CFG
# from the sample (with pinpad_served set, the simulator holds the scripts
# of every operation, or of the request lines pinpad_served_lines, and each
# request plays the one it takes: pinpad_served_scripts); pinpad_check stops
# the simulators and tells whether they met only the steps they expected. Each exit stops the simulators (their
# reports go to $PV_SIM_LOG when it is set) and removes $work, or keeps it
# and prints its path.
#
# Families: ingenico (type ipp320) and castles (the Ingenico driver, type
# castles) with host_sim behind ingenico_sim, unipos with host_sim behind
# unipos_sim, nlk (type nlkbase) against nlk_sim, orvena through the stand-in
# KOLVA library, yarus (type YarusP2100) with yarus_sim, which the request
# never reaches. The scripts of each operation are in scripts/sims/FAMILY/.

# Run by itself (e.g. with --help): this text, nothing else.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  sed -n '2,/^$/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'
  exit 0
fi

pinpad_families="ingenico, castles, unipos, nlk, orvena or yarus"

# The files of the build tree that FAMILY needs; false for an unknown family.
pinpad_needed() {
  case "$1" in
    ingenico|castles) echo "bin/ingenico_sim bin/host_sim lib/payvantor_tls.so" ;;
    unipos) echo "bin/unipos_sim bin/host_sim lib/payvantor_tls.so" ;;
    nlk) echo "bin/nlk_sim lib/payvantor_tls.so" ;;
    orvena) echo "lib/kolva_standin.so lib/payvantor_tls.so" ;;
    yarus) echo "bin/yarus_sim lib/payvantor_tls.so" ;;
    *) return 1 ;;
  esac
}

# Sets build to the build tree (an absolute path) and checks that it holds
# what FAMILY needs and the FILES given; exits 2 when something is missing or
# the build failed. With $BUILD set (absolute, or relative to the current
# directory), that tree is used as it is; otherwise scripts/build.sh brings
# only these programs (and the display plug-ins) up to date in build/release,
# with the compiler's output in build/release/$prog-build.log. A
# build/release this user cannot write (a read-only checkout, another user's
# clone) is used as it is when it holds the programs; otherwise they are
# built in a tree of this user's own (pinpad_own_tree).
pinpad_programs() {  # pinpad_programs FAMILY FILE...
  local needed f name targets
  needed=$(pinpad_needed "$1") || pinpad_unknown_family "$1"
  shift
  needed="$needed $*"
  if [ -n "${BUILD:-}" ]; then
    build=$(pinpad_abs_build "$BUILD") || exit 2
  else
    build=$root/build/release
    if pinpad_writable_tree "$build"; then
      targets="dialoglet screenlet11"
      for f in $needed; do
        name=${f##*/}
        targets="$targets ${name%.so}"
      done
      # shellcheck disable=SC2086
      "$root/scripts/build.sh" --log "$build/$prog-build.log" $targets || exit 2
    else
      local missing=0
      for f in $needed; do
        [ -e "$build/$f" ] || missing=1
      done
      if [ "$missing" = 0 ]; then
        echo "$prog: $build cannot be written here: its programs are used as they are (not rebuilt)" >&2
      else
        local own
        own=$(pinpad_own_tree) || pinpad_unwritable_tree "$build"
        echo "$prog: $build cannot be written here: the programs are built in $own" >&2
        build=$own
        targets="dialoglet screenlet11"
        for f in $needed; do
          name=${f##*/}
          targets="$targets ${name%.so}"
        done
        # shellcheck disable=SC2086
        BUILD=$build "$root/scripts/build.sh" --log "$build/$prog-build.log" $targets || exit 2
      fi
    fi
  fi
  for f in $needed; do
    [ -e "$build/$f" ] || { echo "$prog: $build/$f is missing (build the tree first)" >&2; exit 2; }
  done
}

# The build tree DIR as an absolute path (relative to the current
# directory); false, with the reason, when it is no directory.
pinpad_abs_build() {  # pinpad_abs_build DIR
  if [ ! -d "$1" ]; then
    echo "$prog: BUILD=$1 is no directory (it names a build tree, e.g. BUILD=build/release)" >&2
    return 1
  fi
  (cd "$1" && pwd)
}

# True when this user can make or write the build tree DIR and its logs.
pinpad_writable_tree() {  # pinpad_writable_tree DIR
  local d=$1
  while [ ! -e "$d" ]; do d=$(dirname "$d"); done
  [ -d "$d" ] && [ -w "$d" ] && { [ "$d" != "$1" ] || [ ! -e "$1/build.ninja" ] || [ -w "$1/build.ninja" ]; }
}

# A build tree of this user's own for this checkout, made when missing: under
# $XDG_CACHE_HOME (or ~/.cache) where this user can write, kept there for the
# next run; otherwise $TMPDIR/payvantor-build-N-UID (N names the checkout,
# UID this user), kept too, but used only while it is a directory of this
# user's own, no link, of mode 0700 (otherwise a new directory under
# $TMPDIR). False when none can be made.
pinpad_own_tree() {
  local sum cache d
  sum=$(printf '%s' "$root" | cksum | cut -d' ' -f1)
  cache=${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}
  d=$cache/payvantor/build-$sum
  if mkdir -p "$d" 2>/dev/null && [ -O "$d" ] && pinpad_writable_tree "$d"; then
    echo "$d"
    return 0
  fi
  d=${TMPDIR:-/tmp}/payvantor-build-$sum-$(id -u)
  [ -e "$d" ] || [ -L "$d" ] || mkdir -m 0700 "$d" 2>/dev/null
  if [ -d "$d" ] && [ ! -L "$d" ] && [ -O "$d" ] && [ "$(stat -c %a "$d" 2>/dev/null)" = 700 ] &&
      pinpad_writable_tree "$d"; then
    echo "$d"
    return 0
  fi
  mktemp -d "${TMPDIR:-/tmp}/payvantor-build.XXXXXX" 2>/dev/null
}

# Exits 2: the build tree DIR cannot be written and lacks the programs.
pinpad_unwritable_tree() {  # pinpad_unwritable_tree DIR
  echo "$prog: cannot build in $1: this user cannot write it (a read-only checkout or another user's)," >&2
  echo "$prog: and no build tree of this user's own could be made (under ~/.cache or \$TMPDIR)" >&2
  echo "$prog: set BUILD to a build tree that holds the programs (BUILD=/path/to/build/release $0 ...)," >&2
  echo "$prog: or run from a clone of your own, where the programs are built in build/release" >&2
  exit 2
}

# Exits 2 for a FAMILY that is none of these.
pinpad_unknown_family() {  # pinpad_unknown_family FAMILY
  case "$1" in
    emul|verifone)
      echo "$prog: the pin-pad type \"$1\" is no family here: the library runs no pin pad for it and answers every request 998 (\"ТЕРМ.НЕТ В СИСТЕМЕ\")" >&2 ;;
  esac
  echo "$prog: --pinpad takes $pinpad_families" >&2
  exit 2
}

# The operations that have scripts of their own, by their code in the
# request line: the name of their script file.
pinpad_op_name() {
  case "$1" in
    1) echo purchase ;;
    2) echo cancel ;;
    3) echo refund ;;
    4) echo settlement ;;
    6) echo journal ;;
    24) echo echo ;;
    *) return 1 ;;
  esac
}

# The RRN of a request line of protocol 15, from its pieces 4 to 6 (P4 P5
# P6) by their shape: after track 2 or its mark ("n", "q") the next piece,
# otherwise piece 4 itself; none where a marked piece ("b", "d", "e", "[")
# stands in its place.
pinpad_line_rrn() {  # pinpad_line_rrn P4 P5 P6
  local p4=${1:-} p5=${2:-} p6=${3:-}
  case "$p4" in
    ''|[bde[]*) return 0 ;;
    [nq]*|*=*) ;;
    *) echo "$p4"; return 0 ;;
  esac
  case "$p5" in
    [nq]*|*=*) case "$p6" in ''|b*) ;; *) echo "$p6" ;; esac ;;
    ''|b*) ;;
    *) echo "$p5" ;;
  esac
}

# Picks the script of operation CODE for FAMILY's simulator (a file of
# scripts/sims/FAMILY/, castles takes ingenico's) and keeps the AMOUNT in
# kopecks, the RECEIPT number and the RRN that its steps expect. A cancel
# goes to the pin pad as the library sends it: every run starts with an
# empty "trans.dat", so a cancel by an RRN of 7 or more digits finds no
# record of its payment, and the library runs it as a refund on the Unipos
# pin pad (leading zeros of the RRN not counted) and on the Orvena bridge
# (counted): the simulator then plays the refund's script. An operation without
# a script of its own, or an amount that is no number of at most 12 digits,
# is still handed to the library: the simulator then plays the family's
# decline.script, which declines whatever reaches it (the library refuses
# many such lines with 985 before the pin pad). A Yarus request never
# reaches the pin pad: every operation runs there, and pinpad_yarus_code is
# the code the library answers it with (950 for the operations its link has
# a command for, 1, 4, 5 and 29; 985 for every other operation, an amount
# that is no number of at most 12 digits and a purchase without an amount).
# Exits 2 for an unknown family.
pinpad_operation() {  # pinpad_operation FAMILY CODE AMOUNT RECEIPT [RRN]
  local dir=$1 name
  pinpad_needed "$1" >/dev/null || pinpad_unknown_family "$1"
  case "$1" in ingenico|castles) dir=ingenico ;; esac
  pinpad_op_script=
  pinpad_kopecks=${3:-0}
  local amount_ok=1
  case "$pinpad_kopecks" in ''|*[!0-9]*) amount_ok=0 ;; esac
  [ "${#pinpad_kopecks}" -le 12 ] || amount_ok=0
  if [ "$amount_ok" = 1 ]; then pinpad_kopecks=$((10#$pinpad_kopecks)); else pinpad_kopecks=0; fi
  pinpad_receipt=${4:-0}
  case "$pinpad_receipt" in ''|*[!0-9]*) pinpad_receipt=0 ;; esac
  [ "${#pinpad_receipt}" -le 12 ] || pinpad_receipt=0
  pinpad_receipt=$(printf '%012d' $((10#$pinpad_receipt)))
  pinpad_rrn=${5:-}
  if [ "$1" = yarus ]; then
    case "${2:-}" in 1|4|5|29) pinpad_yarus_code=950 ;; *) pinpad_yarus_code=985 ;; esac
    [ "$amount_ok" = 1 ] || pinpad_yarus_code=985
    [ "${2:-}" != 1 ] || [ "$pinpad_kopecks" != 0 ] || pinpad_yarus_code=985
    return 0
  fi
  local why
  if [ "$amount_ok" = 0 ]; then
    why="the amount \"${3:-}\" is no number of kopecks of at most 12 digits"
  elif name=$(pinpad_op_name "${2:-}") && [ -f "$root/scripts/sims/$dir/$name.script" ]; then
    if [ "$name" = cancel ] && pinpad_cancel_is_refund "$1" "$pinpad_rrn"; then
      echo "$prog: a cancel by the RRN $pinpad_rrn finds no record of its payment here (trans.dat is empty): the library runs it as a refund on the $1 pin pad, and the simulator plays refund.script" >&2
      name=refund
    fi
    pinpad_op_script=$root/scripts/sims/$dir/$name.script
    return 0
  else
    why="operation \"${2:-}\" has no script for the $1 pin pad"
  fi
  echo "$prog: $why: the line goes to the library, and the simulator declines whatever reaches it" >&2
  pinpad_op_script=$root/scripts/sims/$dir/decline.script
}

# True when the library runs FAMILY's cancel by RRN as a refund (see
# pinpad_operation; the configurations written here leave
# "vantor.pinpad.op.refund_as_void" unset).
pinpad_cancel_is_refund() {  # pinpad_cancel_is_refund FAMILY RRN
  local rrn=$2
  case "$1" in
    unipos) rrn=${rrn#"${rrn%%[!0]*}"} ;;
    orvena) ;;
    *) return 1 ;;
  esac
  [ "${#rrn}" -ge 7 ]
}

# Makes the work directory and sets the traps that clean up on every exit.
pinpad_begin() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/pv-$prog.XXXXXX")
  pids=()
  sim_names=()
  sim_failed=()
  trap pinpad_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# Stops the simulators started so far; each prints its counts as it stops
# and exits 1 when a step of its script went wrong: sim_failed names those.
stop_sims() {
  local pid i rc
  for pid in ${pids[@]+"${pids[@]}"}; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for i in ${pids[@]+"${!pids[@]}"}; do
    pid=${pids[$i]}
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    rc=0
    wait "$pid" 2>/dev/null || rc=$?
    [ "$rc" -ne 1 ] || sim_failed+=("${sim_names[$i]}")
  done
  pids=()
  sim_names=()
}

# Stops the simulators; false, with the steps that went wrong on standard
# error, when a simulator met a step it did not expect (for the stand-in
# KOLVA library: when a request lacked a line its script expects).
pinpad_check() {
  local name ok=0
  stop_sims
  for name in ${sim_failed[@]+"${sim_failed[@]}"}; do
    echo "$prog: the $name simulator met a step it did not expect:" >&2
    grep -e ': step [0-9]' -e ': request [0-9]*: no script' "$work/$name.err" >&2 || true
    ok=1
  done
  if [ -f "$work/orvena/kolva_standin.script" ] && ! orvena_check; then ok=1; fi
  return "$ok"
}

# Each "expect=LINE" of the stand-in's script is a line of every request
# that reached it, each request checked by itself (and one did, when the
# script expects any).
orvena_check() {
  local journal=$work/orvena/kolva_standin.journal script=$work/orvena/kolva_standin.script
  local ok=0 count=0 inside=0 line request=
  # Several answers: each request must have got one of them (the journal
  # names it after the request).
  if grep -q '^choice=' "$script"; then
    orvena_check_choices "$journal"
    return
  fi
  # The decline script expects nothing: the library may refuse the line first.
  grep -q '^expect=' "$script" || return 0
  orvena_check_request() {
    local want
    count=$((count + 1))
    while IFS= read -r want; do
      if ! grep -qxF -- "$want" <<<"$request"; then
        echo "$prog: the stand-in KOLVA library got a request without \"$want\" (request $count):" >&2
        sed 's/^/  /' <<<"$request" >&2
        ok=1
      fi
    done < <(sed -n 's/^expect=//p' "$script" | iconv -f CP1251 -t UTF-8)
  }
  # A request: the lines after a KOLVA_Proc (or KOLVA_ProcEx) entry up to
  # the next entry of the journal.
  while IFS= read -r line; do
    case "$line" in
      "KOLVA_Proc "*|"KOLVA_ProcEx "*)
        [ "$inside" = 0 ] || orvena_check_request
        inside=1
        request= ;;
      KOLVA_*)
        [ "$inside" = 0 ] || orvena_check_request
        inside=0 ;;
      *) [ "$inside" = 0 ] || request+=$line$'\n' ;;
    esac
  done < <(iconv -f CP1251 -t UTF-8 "$journal" 2>/dev/null || true)
  [ "$inside" = 0 ] || orvena_check_request
  if [ "$count" = 0 ]; then
    echo "$prog: no request reached the stand-in KOLVA library" >&2
    return 1
  fi
  return "$ok"
}
# The stand-in's journal of a script with several answers: each request
# (a KOLVA_Proc or KOLVA_ProcEx entry) was answered by one of them, not
# declined as one that none takes.
orvena_check_choices() {  # orvena_check_choices JOURNAL
  local line count=0 ok=0 request= inside=0
  while IFS= read -r line; do
    case "$line" in
      "KOLVA_Proc "*|"KOLVA_ProcEx "*) count=$((count + 1)); inside=1; request= ;;
      "KOLVA_Choice none")
        echo "$prog: the stand-in KOLVA library got a request that none of its answers takes (request $count):" >&2
        sed 's/^/  /' <<<"$request" >&2
        inside=0
        ok=1 ;;
      "KOLVA_Choice "*)
        echo "$prog: request $count: ${line#KOLVA_Choice }" >&2
        inside=0 ;;
      KOLVA_*) inside=0 ;;
      *) [ "$inside" = 0 ] || request+=$line$'\n' ;;
    esac
  done < <(iconv -f CP1251 -t UTF-8 "$1" 2>/dev/null || true)
  return "$ok"
}
pinpad_cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  stop_sims
  if [ -n "${PV_SIM_LOG:-}" ]; then
    cat "$work"/*.err >>"$PV_SIM_LOG" 2>/dev/null || true
  fi
  # PV_SCAN_RUN: the card-data scanner of the test build (scan_run_files)
  # reads what the library wrote here before the directory goes; not the
  # configuration and scripts made here, the simulators' reports or the
  # probe's output (what the library handed to the caller).
  if [ -n "${PV_SCAN_RUN:-}" ] && [ -d "$work" ]; then
    local skip=() f
    for f in "$work"/*.out "$work"/*.err "$work"/*.script "$work"/orvena/* payvantor.cfg; do
      skip+=(--skip "${f##*/}")
    done
    "$PV_SCAN_RUN" "${skip[@]}" "$work" >&2 || true
  fi
  if [ "${keep:-0}" = 1 ]; then
    echo "$prog: the work directory is kept: $work" >&2
  else
    rm -rf "$work"
  fi
  exit "$rc"
}

# Starts a simulator (NAME COMMAND...) and sets sim_port to the port it
# prints as its first line (with pinpad_pty=1, a pin-pad simulator started
# with --pty prints the path of its pseudo-terminal instead). Should this
# script be killed, each simulator ends by itself (--idle, 300 seconds
# unless pinpad_idle says otherwise).
sim_port=
start_sim() {
  local name=$1
  shift
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  local pid=$!
  pids+=("$pid")
  sim_names+=("$name")
  sim_port=
  # Until the whole first line has come or the simulator has ended (at most
  # a minute, for a machine under load).
  local until=$(( $(date +%s) + 60 ))
  while [ "$(head -n 1 "$work/$name.out" 2>/dev/null | wc -l)" -ne 1 ]; do
    kill -0 "$pid" 2>/dev/null || break
    [ "$(date +%s)" -lt "$until" ] || break
    sleep 0.05
  done
  sim_port=$(head -n 1 "$work/$name.out" 2>/dev/null)
  case "$sim_port" in
    /*) [ "${pinpad_pty:-0}" = 1 ] && [ "$name" != host ] && return 0 ;;
  esac
  case "$sim_port" in
    ''|*[!0-9]*) cat "$work/$name.err" >&2; echo "$prog: the $name simulator did not start" >&2; exit 2 ;;
  esac
}
# The options every pin-pad simulator is started with: its idle limit and,
# with pinpad_pty=1, the pseudo-terminal.
pp_sim_opts() {
  echo "--idle ${pinpad_idle:-300}"
  [ "${pinpad_pty:-0}" != 1 ] || echo "--pty"
}

# The sample configuration with the family's pin-pad type on IP at PORT, or
# on the serial line PORT names (a path: the simulator's pseudo-terminal).
write_cfg() {  # write_cfg TYPE PORT
  local line=ip
  case "$2" in /*) line=rs232 ;; esac
  sed -e "s|^vantor.pinpad.type = .*|vantor.pinpad.type = $1|" \
      -e "s|^vantor.pinpad.line.type = .*|vantor.pinpad.line.type = $line|" \
      -e "s|^vantor.pinpad.line.ip = .*|vantor.pinpad.line.ip = 127.0.0.1|" \
      -e "s|^vantor.pinpad.line.port = .*|vantor.pinpad.line.port = $2|" \
      -e "s|^prot.db.dsn =.*|prot.db.dsn = $work/|" \
      -e "s|^log.file.name = .*|log.file.name = $work/payvantor.log|" \
      "$root/payvantor/res/payvantor.cfg" >"$pinpad_cfg"
  if [ "$line" = rs232 ]; then
    cfg "" "# ---- the serial line: the simulator's pseudo-terminal" "vantor.pinpad.port = $2" \
      "vantor.pinpad.baudrate = 115200"
  fi
}
cfg() { printf '%s\n' "$@" >>"$pinpad_cfg"; }
host_cfg() {
  cfg "" "# ---- host (the host simulator)" "host.prot = simple" "host.ip = 127.0.0.1" \
    "host.port = $host_port" "host.timeout = 5000" "host.connect.timeout = 5000"
}
# Texts of the scripts are written in UTF-8 here and played in cp1251.
to_cp1251() { iconv -f UTF-8 -t CP1251; }

# The host answers the first request with this block and echoes any later.
host_request='0200\x00\x7F\xFF request to host'
# The test card of the simulators (Luhn-valid number, track 2, PIN block):
# track 2 packed as an Ingenico pin pad reports it (nibbles, D for "=", F to
# fill), the card number, and the authorisation request that the pin pad
# relays to its host with track 2 and the PIN block in it.
ing_track2='\x40\x00\x00\x12\x34\x56\x78\x99\xD2\x91\x22\x01\x00\x00\x07\x31\x90\x46\x8F'
ing_pan='\x40\x00\x00\x12\x34\x56\x78\x99'
ing_host_request="0200\\x30\\x20\\x05\\x80\\x20\\xC0\\x10\\x00\\x13$ing_track2\\x5A\\x3C\\x9E\\x71\\xB2\\xD4\\xF0\\x86"
host_answer='0210\x00\x01 approved by host'
# The operation's script with what it names filled in: @AMOUNT@ (the
# amount as the pin pad shows it, e.g. 100.00), @KOPECKS@, @RECEIPT@ (the
# receipt number in 12 digits), @RRN@ (the RRN the request carries as it
# was sent; "123456789012" when it carries none, except in what the request
# must hold), @HOST_PORT@, @HOST_REQUEST@, @HOST_ANSWER@ and the test card's
# @ING_TRACK2@, @ING_PAN@ and @ING_HOST_REQUEST@; in cp1251 (with "utf-8": as
# it stands, for the JSON of the nlk link). With pinpad_served=1 the script
# serves any request: the values that its first step (for the stand-in KOLVA
# library its "expect=" lines) names stay for the simulator to take from
# each request (testing/support/ScriptValues.h), the others are those of the
# default request (100.00, receipt 25).
sim_script() {  # sim_script [utf-8]
  local text= line first=1 wanted= name own=
  # The first step, and the lines every request must hold, are what the
  # request is matched with: there its RRN stands as sent (none when it
  # carries none).
  while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in
      '#'*|'') ;;
      *) if [ "$first" = 1 ] || [ "${line#expect=}" != "$line" ]; then
           wanted+=$line$'\n'
           [ "${pinpad_served:-0}" = 1 ] || line=${line//@RRN@/"${pinpad_rrn:-}"}
         fi
         first=0 ;;
    esac
    text+=$line$'\n'
  done <"$pinpad_op_script"
  text=${text%$'\n'}
  if [ "${pinpad_served:-0}" = 1 ]; then
    for name in AMOUNT KOPECKS RECEIPT RRN; do
      case "$wanted" in *"@$name@"*) own+=" $name" ;; esac
    done
    # One form of the amount gives the other.
    case "$own" in *AMOUNT*|*KOPECKS*) own+=" AMOUNT KOPECKS" ;; esac
  fi
  local kopecks=${pinpad_kopecks:-10000} receipt=${pinpad_receipt:-000000000025}
  [ "${pinpad_served:-0}" != 1 ] || { kopecks=10000; receipt=000000000025; }
  case "$own" in *AMOUNT*) ;; *) text=${text//@AMOUNT@/"$((kopecks / 100)).$(printf '%02d' $((kopecks % 100)))"} ;; esac
  case "$own" in *KOPECKS*) ;; *) text=${text//@KOPECKS@/"$kopecks"} ;; esac
  case "$own" in *RECEIPT*) ;; *) text=${text//@RECEIPT@/"$receipt"} ;; esac
  case "$own" in *RRN*) ;; *) text=${text//@RRN@/"${pinpad_rrn:-123456789012}"} ;; esac
  text=${text//@HOST_PORT@/"${host_port:-}"}
  text=${text//@HOST_REQUEST@/"$host_request"}
  text=${text//@HOST_ANSWER@/"$host_answer"}
  text=${text//@ING_TRACK2@/"$ing_track2"}
  text=${text//@ING_PAN@/"$ing_pan"}
  text=${text//@ING_HOST_REQUEST@/"$ing_host_request"}
  if [ "${1:-}" = utf-8 ]; then printf '%s\n' "$text"; else printf '%s\n' "$text" | to_cp1251; fi
}

# The scripts a serving simulator holds, each request playing the one it
# takes: with pinpad_served=1 every script of scripts/sims/DIR/ but
# decline.script (the request's values taken by the simulator); with
# pinpad_served=lines the script of each request line of the array
# pinpad_served_lines (filled in as run.sh fills it). Each becomes a file of
# $work/served/; sets served_files to them and served_decline to the file of
# decline.script, played to a request that none takes. FORM: "utf-8" for nlk.
pinpad_served_scripts() {  # pinpad_served_scripts FAMILY DIR [FORM]
  local f op=${pinpad_op_script:-} n=0 l
  local -a fields
  served_files=()
  mkdir -p "$work/served"
  if [ "$pinpad_served" = lines ]; then
    for l in "${pinpad_served_lines[@]}"; do
      n=$((n + 1))
      read -r -a fields <<<"$l"
      pinpad_operation "$1" "${fields[1]:-}" "${fields[2]:-0}" "${fields[3]:-0}" \
        "$(pinpad_line_rrn "${fields[4]:-}" "${fields[5]:-}" "${fields[6]:-}")"
      f=$work/served/line-$n-${pinpad_op_script##*/}
      pinpad_served=0 sim_script "${3:-}" >"$f"
      served_files+=("$f")
    done
  else
    for f in "$root/scripts/sims/$2"/*.script; do
      [ "${f##*/}" != decline.script ] || continue
      pinpad_op_script=$f
      sim_script "${3:-}" >"$work/served/${f##*/}"
      served_files+=("$work/served/${f##*/}")
    done
  fi
  pinpad_op_script=$root/scripts/sims/$2/decline.script
  served_decline=$work/served/decline.script
  sim_script "${3:-}" >"$served_decline"
  pinpad_op_script=$op
}

# Sets sim_script_args to the pin-pad simulator's script options: the one
# operation's script (pinpad_op_script) as "$work/pinpad.script", or, with
# pinpad_served set, the scripts it serves (pinpad_served_scripts).
pinpad_scripts() {  # pinpad_scripts FAMILY DIR [FORM]
  local f
  sim_script_args=()
  if [ "${pinpad_served:-0}" = 0 ]; then
    sim_script "${3:-}" >"$work/pinpad.script"
    sim_script_args=(--script "$work/pinpad.script")
    return 0
  fi
  pinpad_served_scripts "$@"
  for f in "${served_files[@]}"; do sim_script_args+=(--script "$f"); done
  sim_script_args+=(--otherwise "$served_decline")
}

# The host simulator answers host_answer to the first pinpad_host_replies
# requests (default 1: one request of a run) and echoes later ones.
start_host() {
  local replies=() i
  for ((i = 0; i < ${pinpad_host_replies:-1}; i++)); do replies+=(--reply "$host_answer"); done
  start_sim host "$build/bin/host_sim" --idle "${pinpad_idle:-300}" "${replies[@]}"
  host_port=$sim_port
}

# Starts what FAMILY runs and writes its configuration to CFG.
pinpad_start() {
  local family=$1
  pinpad_cfg=$2
  mkdir -p "$(dirname "$pinpad_cfg")"
  case "$family" in
    ingenico|castles)
      # The operation's script: the pin pad reports the card's track 2
      # and number and, for the operations that reach the host, relays a
      # request to it through the library; a Castles pin pad speaks the
      # same commands.
      start_host
      pinpad_scripts "$family" ingenico
      # shellcheck disable=SC2046
      start_sim ingenico "$build/bin/ingenico_sim" $(pp_sim_opts) "${sim_script_args[@]}"
      if [ "$family" = castles ]; then write_cfg castles "$sim_port"; else write_cfg ipp320 "$sim_port"; fi
      host_cfg
      ;;
    unipos)
      # The operation's script: its request and, for the operations that
      # reach the host, the pin pad's host connection, one block to the host
      # and its answer back and the disconnection, then the answer with its
      # receipt text (fields "ID=VALUE" separated by tabs).
      start_host
      pinpad_scripts "$family" unipos
      # shellcheck disable=SC2046
      start_sim unipos "$build/bin/unipos_sim" $(pp_sim_opts) "${sim_script_args[@]}"
      write_cfg unipos "$sim_port"
      host_cfg
      ;;
    nlk)
      # The operation's script: its request, two status frames and the answer.
      pinpad_scripts "$family" nlk utf-8
      # shellcheck disable=SC2046
      start_sim nlk "$build/bin/nlk_sim" $(pp_sim_opts) "${sim_script_args[@]}"
      write_cfg nlkbase "$sim_port"
      ;;
    orvena)
      # The stand-in KOLVA library reads its answer beside the configuration
      # file that the library is initialised with.
      mkdir "$work/orvena"
      echo "# the stand-in KOLVA library's settings: none" >"$work/orvena/orvena.cfg"
      # The operation's script: the lines each request must hold
      # ("expect=") and the answer.
      if [ "${pinpad_served:-0}" != 0 ]; then
        # Every answer it serves, each request answered by the first whose
        # lines it holds, any other declined.
        local f
        pinpad_served_scripts "$family" orvena
        : >"$work/orvena/kolva_standin.script"
        for f in "${served_files[@]}"; do
          { echo "choice=${f##*/}"; cat "$f"; } >>"$work/orvena/kolva_standin.script"
        done
      else
        sim_script >"$work/orvena/kolva_standin.script"
      fi
      write_cfg orvena 0
      cfg "" "# ---- the library for Orvena terminals (the stand-in)" \
        "prot.pinpad.orvena.dll = $build/lib/kolva_standin.so" \
        "prot.pinpad.orvena.cfg = $work/orvena/orvena.cfg" "vantor.pinpad.tid.0 = 20450001"
      ;;
    yarus)
      start_sim yarus "$build/bin/yarus_sim" --idle "${pinpad_idle:-300}"
      write_cfg YarusP2100 0
      cfg "" "# ---- the Yarus pin pad" "prot.pinpad.yarus.host = 127.0.0.1" "prot.pinpad.yarus.port = $sim_port"
      ;;
  esac
}

# A Yarus request ends before the pin-pad link is made (after its session
# parameters, or refused before any step): true when the answer line (first
# line of FILE, after the "&" of an asynchronous run) carries the code the
# library answers the request with (pinpad_yarus_code, see pinpad_operation)
# and yarus_sim got no connection. Stops the simulators.
pinpad_yarus_as_expected() {
  stop_sims
  local code=${pinpad_yarus_code:-950}
  if head -n 1 "$1" | grep -q "^&\{0,1\}$code " &&
     grep -q '^yarus_sim: stopped .* after 0 connection' "$work/yarus.err"; then
    echo "$prog: a Yarus request ends before the pin pad: $code, no connection to yarus_sim" >&2
    return 0
  fi
  echo "$prog: a Yarus request should end with $code before the pin pad (see $work/yarus.err)" >&2
  return 1
}
