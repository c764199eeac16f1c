#!/usr/bin/env bash
# Builds the player (installing what is missing) and starts it.  Until the main
# window lands, this plays the demo piece through the default sound device: in
# the skinned display window when a desktop session is there, else from the
# command line.  Extra arguments go to the program (a file to play instead).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_BUILD_DIR:-$here/build}
"$here/tools/setup.sh" "$build"
bin=$build/bin
file=${1:-$bin/demo.wav}
[ $# -gt 0 ] && shift
if [ -x "$bin/vxplay" ]; then
  exec "$bin/vxplay" "$file" "$@"
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$bin/vxdisplaydemo" ]; then
  exec "$bin/vxdisplaydemo" "$file" "$@"
fi
exec "$bin/vxcli" play "$file" "$@"
