#!/usr/bin/env bash
# A walk through the running player under Xvfb, driven with xdotool as a user
# would, with a picture at each step: add a folder, play, next, seek by the
# knob, the key/speed effect and its key, English, quit, start again.
# ALSA's "default" is a paced pipe.  Usage: tools/walk.sh [build-dir] [out-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=${2:-/tmp/vxplay-walk}
mkdir -p "$out"
work=$(mktemp -d)
trap 'kill $player $xvfb $reader 2>/dev/null || true; rm -rf "$work"' EXIT
prog=$work/prog
mkdir -p "$prog" "$work/rt"
chmod 700 "$work/rt"
cp "$build/bin/vxplay" "$prog/"
for f in "$build"/bin/*.so; do ln -s "$f" "$prog/"; done
ln -s "$build/bin/dsp_keyspeed.vxi" "$prog/"
# ALSA's "default" writes into a pipe read at the pace of 16-bit stereo at
# 44.1 kHz, so tracks last as long as they play.
mkfifo "$work/speaker.raw"
printf 'pcm.!default { type file slave.pcm { type null } file "%s" format "raw" }\n' "$work/speaker.raw" > "$work/asound.conf"
python3 -c '
import sys, time
while True:
    with open(sys.argv[1], "rb") as f:
        while f.read(1764):
            time.sleep(0.01)
' "$work/speaker.raw" &
reader=$!

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 640x400x24 -nolisten tcp &
xvfb=$!
export DISPLAY=$display XDG_RUNTIME_DIR=$work/rt ALSA_CONFIG_PATH=$work/asound.conf QT_QPA_PLATFORM=xcb
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done


shot() { sleep 0.6; import -window root "$out/$1"; echo "wrote $out/$1"; }
menu() { xdotool mousemove $((X + 40)) $((Y + 30)) click 3; }
keys() { for k in "$@"; do xdotool key "$k"; sleep 0.15; done; }
music=$work/music
mkdir -p "$music"
for n in one two three; do
  ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=20" -ac 2 -ar 44100 "$music/$n.wav"
done
start_player() {
  "$prog/vxplay" 2>>"$work/err.txt" &
  player=$!
  main=""
  for _ in $(seq 100); do
    main=$(xdotool search --name -- '-PLAYER!' 2>/dev/null | head -1) && [ -n "$main" ] && break
    sleep 0.1
  done
  [ -n "$main" ] || { echo "no player window"; cat "$work/err.txt"; exit 1; }
  sleep 0.8
  eval "$(xdotool getwindowgeometry --shell "$main")"
}
n=0
step() { n=$((n + 1)); shot "$(printf '%02d' $n)-$1.png"; }

start_player
menu; sleep 0.4; keys Down Down Return   # Folder Search
sleep 1; xdotool type --delay 20 "$music"; keys Return
sleep 1; step folder-added
xdotool mousemove $((X + 40)) $((Y + 30)) click 1; keys Return; step playing
keys Next; step next
xdotool mousemove $((X + 24)) $((Y + 64)) mousedown 1 mousemove $((X + 60)) $((Y + 64)) mouseup 1
step seeked
menu; sleep 0.4; keys Down Down Down Down Down Down Right Down Return
step effect
menu; sleep 0.4; keys Up Up Up Right Down Return
step english
xdotool mousemove $((X + 40)) $((Y + 30)) click 1; keys ctrl+End
wait $player || true
start_player
step restarted
"$prog/vxplay" -end || true
wait $player || true
