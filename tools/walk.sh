#!/usr/bin/env bash
# A walk through the running player under Xvfb, driven with xdotool as a user
# would, with a picture at each step and checks on what the player did:
#   add a folder, play, next, seek by the knob; choose the key/speed effect,
#   set "Key Shift Only" and +3 semitones in its pane, convert the list through
#   the WAVE writer and measure the written pitch (440 Hz -> 523 Hz); English;
#   rename the list and save it through the Save List dialog; quit, start again
#   and find the lists and the settings back (the files, and pictures of the
#   player and its menu).
# ALSA's "default" is a paced pipe, so tracks last as long as they play.
# Usage: tools/walk.sh [build-dir] [out-dir]      (about a minute)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=${2:-/tmp/vxplay-walk}
mkdir -p "$out"
work=$(mktemp -d)
player="" xvfb="" reader=""
trap 'kill $player $xvfb $reader 2>/dev/null || true; rm -rf "$work"' EXIT
prog=$work/prog
mkdir -p "$prog" "$work/rt" "$work/saved"
chmod 700 "$work/rt"
cp "$build/bin/vxplay" "$prog/"
for f in "$build"/bin/*.so; do ln -s "$f" "$prog/"; done
ln -s "$build/bin/dsp_keyspeed.vxi" "$prog/"
# ALSA's "default" writes into a pipe read at the pace of 16-bit stereo at
# 44.1 kHz (1764 bytes per 10 ms).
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
Xvfb "$display" -screen 0 640x480x24 -nolisten tcp &
xvfb=$!
export DISPLAY=$display XDG_RUNTIME_DIR=$work/rt ALSA_CONFIG_PATH=$work/asound.conf QT_QPA_PLATFORM=xcb
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

fail() {
  echo "walk: $*" >&2
  for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do echo "  window: $(xdotool getwindowname "$w")" >&2; done
  import -window root "$out/failed.png" 2>/dev/null || true
  cp "$prog"/vxplay.dat "$prog"/vxplay.vxl "$out/" 2>/dev/null || true
  [ -s "$work/err.txt" ] && cat "$work/err.txt" >&2
  exit 1
}
# Palette PNGs: the screen holds a few dozen colours.
shot() { sleep 0.6; import -window root "PNG8:$out/$1"; echo "wrote $out/$1"; }
n=0
step() { n=$((n + 1)); shot "$(printf '%02d' $n)-$1.png"; }
keys() { for k in "$@"; do xdotool key "$k"; sleep 0.15; done; }
# The first visible window named exactly $1, waited for (10 s at most).
window() {
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || fail "no window \"$1\""
  echo "$id"
}
gone() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "window \"$1\" stays open"
}
# Pointer at a point of window $1 (its top-left corner plus $2, $3), then the
# remaining xdotool words.
at() {
  local id=$1 x=$2 y=$3
  shift 3
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove $((X + x)) $((Y + y)) "$@"
}
menu() { at "$main" 40 30 click 3; sleep 0.4; }

music=$work/music
mkdir -p "$music"
for t in one two three; do
  ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=20" -ac 2 -ar 44100 "$music/$t.wav"
done
start_player() {
  # From the work folder, which the dialogs then open in.
  (cd "$work" && exec "$prog/vxplay" 2>>"$work/err.txt") &
  player=$!
  main=$(window -PLAYER!)
  sleep 0.8
}
# Frequency of the first channel of a WAVE file over its middle half, from
# its rising zero crossings.
pitch() {
  python3 - "$1" <<'EOF'
import array, struct, sys
data = open(sys.argv[1], "rb").read()
at, ch, rate, pcm = 12, 0, 0, None
while at + 8 <= len(data):  # RIFF chunks: the format (any tag), then 16-bit data
    tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
    if tag == b"fmt ":
        ch, rate = struct.unpack_from("<HI", data, at + 10)
    elif tag == b"data":
        body = data[at + 8:at + 8 + size]
        pcm = array.array("h", body[:len(body) // 2 * 2])[::ch]
        break
    at += 8 + size + (size & 1)
mid = pcm[len(pcm) // 4 : 3 * len(pcm) // 4]
ups = sum(1 for a, b in zip(mid, mid[1:]) if a < 0 <= b)
print(round(ups * rate / max(len(mid), 1)))
EOF
}

# 1. Folder Search: the menu's second item, the folder typed into its dialog.
start_player
menu; keys Down Down Return
folder=$(window "音楽ファイルのフォルダ")
step folder-dialog
at "$folder" 10 10 key ctrl+a; xdotool type --delay 20 "$music"; keys Return
sleep 1; step folder-added
# 2. Play, next track, seek by dragging the knob.
at "$main" 40 30 click 1; keys Return; step playing
keys Next; step next
at "$main" 24 64 mousedown 1
at "$main" 60 64 mouseup 1
step seeked
# 3. The key/speed effect: its pane opens on "Disable".
menu; keys Down Down Down Down Down Down Right Down Return
dsp=$(window -DSP)
step effect
# "Key Shift Only" from the mode list, then the semitone arrow three times.
at "$dsp" 79 30 click 1; sleep 0.5; step mode-list
at "$dsp" 60 94 click 1; sleep 0.3
for _ in 1 2 3; do at "$dsp" 151 54 click 1; sleep 0.2; done
step key-up-3
# 4. Convert the list through the WAVE writer: repeat none (so the list ends),
# the writer as output, play from the first line (selected, then Enter) and
# answer Yes.
menu; keys Down Down Down Down Down Right Return
menu; keys Down Down Down Down Down Down Down Right Return
pl=$(window "-Playlist.*")
at "$pl" 40 26 click 1; at "$main" 40 30 click 1; keys Return
window "$music/one.wav" >/dev/null
step convert-asked
keys Return
# The writer takes data as fast as it comes: the list is done once the three
# targets are whole (20 s of 16-bit stereo each) and no longer grow.
whole() { [ $# = 3 ] || return 1; for s; do [ "$s" -ge 3400000 ] || return 1; done; }
sizes=""
for _ in $(seq 600); do
  now=$(stat -c %s "$music"/{one,two,three}.wav.wav 2>/dev/null | tr '\n' ' ') || now=""
  # shellcheck disable=SC2086 # one word per size
  [ "$now" = "$sizes" ] && whole $now && break
  sizes=$now
  sleep 0.5
done
step converted
for t in one two three; do
  [ -s "$music/$t.wav.wav" ] || fail "no $t.wav.wav"
  hz=$(pitch "$music/$t.wav.wav")
  echo "$t.wav.wav: $hz Hz (440 Hz raised 3 semitones is 523 Hz)"
  [ "$hz" -ge 518 ] && [ "$hz" -le 528 ] || fail "$t.wav.wav plays at $hz Hz"
done
# Back to the device output.
menu; keys Down Down Down Down Down Down Down Right Down Return
# 5. English, from the Language submenu (third item from the bottom).
menu; keys Up Up Up Right Down Return
step english
# 6. Rename the list: a name typed into the list selector, then the "*"
# button (the store written at exit holds the name).
at "$pl" 150 216 click 1 key ctrl+a
xdotool type --delay 20 "Walk"
at "$pl" 76 216 click 1
step renamed
# Save List: the list button's menu, its last item, a name typed into the
# save dialog's name field (the preset "list" is selected and replaced).
at "$pl" 252 189 click 1; sleep 0.4; keys Up
step list-menu
keys Return
dialog=$(window "Save As")
at "$dialog" 300 358 click 1 key ctrl+a
xdotool type --delay 20 "saved/walklists"
step save-list
keys Return
gone "Save As"
step list-saved
saved=$work/saved/walklists.vxl
[ -s "$saved" ] || fail "Save List wrote no $saved"
for t in one two three Walk; do grep -q "$t" "$saved" || fail "$t is not in $saved"; done
# 7. Quit (Ctrl+End), then check the files written at exit.
at "$main" 40 30 click 1; keys ctrl+End
wait $player || true
player=""
for t in one two three; do grep -q "$music/$t.wav" "$prog/vxplay.vxl" || fail "$t.wav is not in vxplay.vxl"; done
grep -q Walk "$prog/vxplay.vxl" || fail "the list's name is not in vxplay.vxl"
# The player's record ("vxp1") of the settings file: language, effect, output.
python3 - "$prog/vxplay.dat" <<'EOF' || fail "settings not kept"
import struct, sys
data = open(sys.argv[1], "rb").read()
at, last = 0, None
while at + 8 <= len(data):
    size = struct.unpack_from("<I", data, at + 4)[0]
    if size < 8: break
    if data[at:at + 4] == b"vxp1": last = data[at:at + size]
    at += size
packed = struct.unpack_from("<I", last, 0x10)[0]
language, effect = packed & 0xF, (packed >> 20) & 0xF
output = last[0x38:0x3C].decode("latin-1")
repeat = struct.unpack_from("<I", last, 0x40)[0]
print(f"settings: language {language}, effect {effect}, output {output!r}, repeat {repeat}")
sys.exit(0 if (language, effect, repeat) == (1, 1, 0) and output != "WAVE" else 1)
EOF
# 8. Start again: English, the list, the effect pane, the menu's checks.
start_player
window -DSP >/dev/null
step restarted
menu; keys Down Down Down Down Down Down Right
step restarted-menu
keys Escape Escape
"$prog/vxplay" -end || true
wait $player || true
player=""
echo "walk: every step passed"
