#!/usr/bin/env bash
# Pictures of the running player under Xvfb, driven with xdotool as a user
# would: the open context menu in Japanese and in English, and the player with
# the playlist window and the key/speed effect pane docked.  ALSA's "default"
# is a null PCM.  Usage: tools/menu_pictures.sh [build-dir] [out-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=${2:-$here/docs/menus}
mkdir -p "$out"
work=$(mktemp -d)
trap 'kill $player $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
prog=$work/prog
mkdir -p "$prog" "$work/rt"
chmod 700 "$work/rt"
cp "$build/bin/vxplay" "$prog/"
for f in "$build"/bin/*.so; do ln -s "$f" "$prog/"; done
ln -s "$build/bin/dsp_keyspeed.vxi" "$prog/"
printf 'pcm.!default { type null }\n' > "$work/asound.conf"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 640x400x24 -nolisten tcp &
xvfb=$!
export DISPLAY=$display XDG_RUNTIME_DIR=$work/rt ALSA_CONFIG_PATH=$work/asound.conf QT_QPA_PLATFORM=xcb
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"$prog/vxplay" 2>"$work/err.txt" &
player=$!
main=""
for _ in $(seq 100); do
  main=$(xdotool search --name -- '-PLAYER!' 2>/dev/null | head -1) && [ -n "$main" ] && break
  sleep 0.1
done
[ -n "$main" ] || { echo "no player window"; cat "$work/err.txt"; exit 1; }
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$main")"  # X, Y: the main window's corner

shot() { sleep 0.6; import -window root "$out/$1"; echo "wrote $out/$1"; }
menu() { xdotool mousemove $((X + 40)) $((Y + 30)) click 3; }
keys() { for k in "$@"; do xdotool key "$k"; sleep 0.15; done; }

menu; shot context-menu-ja.png; keys Escape
# Language > English: from the bottom, Up three times reaches Language.
menu; sleep 0.4; keys Up Up Up Right Down Return
menu; shot context-menu-en.png; keys Escape
# Effect > the key/speed changer (the first effect plug-in, loaded before the built-ins).
menu; sleep 0.4; keys Down Down Down Down Down Down Right Down
shot effect-menu.png
keys Return
xdotool mousemove 400 380
shot player-docked.png
"$prog/vxplay" -end || true
wait $player || true
