#!/usr/bin/env bash
# The main job: a Brix line test run with brixcli on the simulated board.
#
#   platform/demo/main-job.sh BUILD_DIR [COMMAND WORD AND ARGUMENTS...]
#
# The program runs unchanged, by its bare name, in a private root (new user
# and mount namespaces) where its fixed paths /var/brixcli and /qorm hold a
# fresh tree with the installed default topology; the machine's own /var and
# /qorm are not touched. The simulated board keeps its state in that tree too.
# Default command: the loop and battery conditions test on extension 1.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
shift
[ $# -gt 0 ] || set -- loopbat 1

root=$(mktemp -d "${TMPDIR:-/tmp}/brixcli-root.XXXXXX")
trap 'rm -rf --one-file-system "$root"' EXIT

binds=()
# The private root has its own /tmp: make a tree that lives there visible.
for dir in "$here" "$build"; do
  case "$dir" in /tmp/*) binds+=(--bind "$dir") ;; esac
done

echo "\$ brixcli $*"
"$here/platform/testroot/testroot" --root "$root" "${binds[@]}" \
  --install "$here/apps/brixcli/topologies=/qorm/qxdemo/topologies/defaults/brixcli" \
  --argv0 brixcli -- "$build/apps/brixcli/brixcli" "$@"
