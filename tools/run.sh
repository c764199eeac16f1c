#!/usr/bin/env bash
# Builds the player (installing what is missing) and starts it.  Until the main
# window lands, this plays the demo piece through the default sound device.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_BUILD_DIR:-$here/build}
"$here/tools/setup.sh" "$build"
bin=$build/bin
if [ -x "$bin/vxplay" ]; then
  exec "$bin/vxplay" "$@"
fi
exec "$bin/vxcli" play "$bin/demo.wav" "$@"
