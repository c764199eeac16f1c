#!/usr/bin/env bash
# A picture of the player on a desktop that scales by 2 (QT_SCALE_FACTOR=2)
# under Xvfb: the main window and the docked playlist window of a first start,
# each skin pixel a 2 x 2 block.  ALSA's "default" is a null PCM.
# Usage: tools/scale_picture.sh [build-dir] [out.png] [display]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=${2:-$here/docs/player-2x.png}
display=${3:-:58}
work=$(mktemp -d)
player="" xvfb=""
trap 'kill $player $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
prog=$work/prog
mkdir -p "$prog" "$work/rt"
chmod 700 "$work/rt"
cp "$build/bin/vxplay" "$prog/"
for f in "$build"/bin/*.so; do ln -s "$f" "$prog/"; done
printf 'pcm.!default { type null }\n' > "$work/asound.conf"

Xvfb "$display" -screen 0 1024x640x24 -nolisten tcp &
xvfb=$!
export DISPLAY=$display XDG_RUNTIME_DIR=$work/rt ALSA_CONFIG_PATH=$work/asound.conf QT_QPA_PLATFORM=xcb
export QT_SCALE_FACTOR=2
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"$prog/vxplay" 2>"$work/err.txt" &
player=$!
main=""
for _ in $(seq 100); do
  main=$(xdotool search --name -- '-PLAYER!' 2>/dev/null | head -1) && [ -n "$main" ] && break
  sleep 0.1
done
[ -n "$main" ] || { echo "no player window"; cat "$work/err.txt"; exit 1; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$main")"  # WIDTH, HEIGHT in device pixels
echo "main window: ${WIDTH}x${HEIGHT} device pixels"
import -window root "$out"
echo "wrote $out"
"$prog/vxplay" -end || true
wait $player || true
