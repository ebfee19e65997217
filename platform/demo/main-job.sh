#!/usr/bin/env bash
# The main job: a Brix line test run with brixcli on the simulated board.
#
#   platform/demo/main-job.sh [--scenario FILE] [--root DIR] BUILD_DIR
#                             [COMMAND WORD AND ARGUMENTS...]
#
# The program runs unchanged, by its bare name, in a private root (new user
# and mount namespaces) where its fixed paths /var and /qorm hold a tree of
# their own with the installed default topology and the help script; the
# machine's own /var and /qorm are not touched. The simulated board keeps
# its state in that tree (/var/devctl-sim/board.state), and reads the
# scenario FILE, by its own name, when one is given. Without --root the tree is a fresh one,
# removed afterwards; with --root DIR it is DIR, kept between runs, so that
# what one command leaves (a calibration or topology file, the board's
# settings) the next finds; several runs may share it at once. Default
# command: the loop and battery conditions test on extension 1. A signal to
# the job (INT, TERM, HUP) goes on to the program, whose abort gives the line
# back before the job ends with the program's status.
#
# Exits with the program's exit status (125 when the job itself fails).
set -uo pipefail

fail() {
  echo "main-job.sh: $*" >&2
  exit 125
}

scenario= root=
while [ $# -gt 0 ]; do
  case "$1" in
    --scenario) [ $# -ge 2 ] || fail "--scenario needs a file"; scenario=$2; shift 2 ;;
    --root) [ $# -ge 2 ] || fail "--root needs a directory"; root=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || fail "usage: main-job.sh [--scenario FILE] [--root DIR] BUILD_DIR [COMMAND...]"
here=$(cd "$(dirname "$0")/../.." && pwd) || fail "cannot find the checkout"
build=$(cd "$1" && pwd) || fail "no build directory $1"
shift
[ $# -gt 0 ] || set -- loopbat 1

if [ -n "$root" ]; then
  mkdir -p "$root" || fail "cannot create $root"
  root=$(cd "$root" && pwd) || fail "cannot enter $root"
else
  root=$(mktemp -d "${TMPDIR:-/tmp}/brixcli-root.XXXXXX") || fail "cannot create a root"
  trap 'rm -rf --one-file-system "$root"' EXIT
fi
mkdir -p "$root/var/devctl-sim" || fail "cannot create $root/var/devctl-sim"

launch=(--root "$root"
  --install "$here/apps/brixcli/topologies=/qorm/qxdemo/topologies/defaults/brixcli"
  --install "$here/platform/testroot/data/clihelp.tcl=/qorm/clihelp/scripts/clihelp.tcl")
# The private root has its own /var, /qorm and /tmp: a checkout or build
# tree under one of them must stay visible there.
for dir in "$here" "$build"; do
  case "$dir" in /var/* | /qorm/* | /tmp/*) launch+=(--bind "$dir") ;; esac
done
env=(DEVCTL_SIM_STATE=/var/devctl-sim/board.state)
if [ -n "$scenario" ]; then
  [ -f "$scenario" ] && [ -r "$scenario" ] || fail "cannot read the scenario file $scenario"
  scenario=$(cd "$(dirname "$scenario")" && pwd)/$(basename "$scenario")
  # The board reads it by its own name: copied to the same place in the
  # root's own /var, /qorm or /tmp, seen through the root elsewhere.
  case "$scenario" in /var/* | /qorm/* | /tmp/*) launch+=(--install "$scenario=$scenario") ;; esac
  env+=(DEVCTL_SIM_SCENARIO="$scenario")
fi

echo "\$ brixcli $*"
# The program runs in the background of the job (its standard input still
# the job's), so that a signal to the job (kill, a closed terminal) is passed
# on to the program and the job waits for its abort to give the line back:
# the root goes only after the program has ended.
env "${env[@]}" "$build/platform/testroot/testroot" "${launch[@]}" --argv0 brixcli -- \
  "$build/apps/brixcli/brixcli" "$@" <&0 &
program=$!
for sig in INT TERM HUP; do
  trap 'kill -'$sig' "$program" 2>/dev/null' $sig
done
while :; do
  wait "$program"
  status=$?
  # A signal ends the wait early; the program may be aborting still.
  if [ $status -gt 128 ] && kill -0 "$program" 2>/dev/null; then continue; fi
  break
done
exit $status
