#!/usr/bin/env bash
# Builds the player (installing what is missing) and starts it with the given
# file, or with the demo piece when none is given.  Extra arguments go to the
# program.  Under a Wayland desktop the player runs through XWayland by itself.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_BUILD_DIR:-$here/build}
case "$build" in /*) ;; *) build=$here/$build ;; esac
"$here/tools/setup.sh" "$build"
bin=$build/bin
if [ $# -eq 0 ]; then
  # The demo piece by its absolute path: a running player takes only those.
  set -- "$bin/demo.wav"
fi
exec "$bin/vxplay" "$@"
