#!/usr/bin/env bash
# Proves the Debian package on a clean Debian 12 (bookworm):
#   1. builds the tree and the .deb (cpack), and runs lintian on it when present;
#   2. makes a minimal root with debootstrap (kept as a tarball in the build
#      folder, so a rerun only unpacks it) and installs the .deb there with
#      apt-get, without Recommends, so every library the player cannot start
#      without must come from the Depends;
#   3. in that root, as an ordinary user: --help and --version, a start
#      offscreen (and one under Xvfb, through Qt's X11 plug-in) that plays the demo piece into ALSA's null device (through a
#      file plug-in that records what arrives) and ends through a second
#      instance's -end, both exiting 0; the program folder unchanged and the
#      settings and lists in ~/.config/vxplay/;
#   4. installs the Recommends: every library of the program folder resolves,
#      a FLAC file plays through the FFmpeg back end; desktop-file-validate
#      checks the installed entry.
# Each step prints its time.
#
# Usage (as root; needs debootstrap, a Debian mirror and some minutes):
#   packaging/bookworm_check.sh [build-dir]
#   VX_MIRROR=URL chooses the mirror (default: this machine's Debian source);
#   VX_KEEP_ROOT=1 keeps the root afterwards for a look.
# Not part of the test suite.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
case "$build" in /*) ;; *) build=$here/$build ;; esac

if [ "$(id -u)" -ne 0 ]; then
  echo "bookworm_check: run as root (debootstrap, chroot and mount need it)" >&2
  exit 2
fi
for tool in debootstrap chroot mount umount mountpoint cpack; do
  command -v "$tool" >/dev/null || { echo "bookworm_check: $tool is missing" >&2; exit 2; }
done

t0=$EPOCHREALTIME
step() { awk -v a="$t0" -v b="$EPOCHREALTIME" -v m="$*" 'BEGIN { printf "[%6.1fs] %s\n", b - a, m }'; }
fail() { echo "bookworm_check: FAILED: $*" >&2; exit 1; }

# The mirror: the first Debian (not security) source of this machine.
host_mirror() {
  {
    grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{ print $2 }'
    grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
      awk '{ for (i = 2; i <= NF; i++) if ($i !~ /^\[/) { print $i; break } }'
  } | grep -v security | head -n 1 || true
}
mirror=${VX_MIRROR:-$(host_mirror)}
mirror=${mirror:-http://deb.debian.org/debian}

# 1. The package.
step "building the tree in $build"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j8 >/dev/null
pkgdir=$build/package
rm -rf "$pkgdir"
step "cpack -G DEB"
(cd "$build" && cpack -G DEB -B "$pkgdir" >/dev/null)
deb=$(ls "$pkgdir"/vxplay_*.deb)
echo "  $(basename "$deb"): $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Depends Recommends | sed 's/^/  /'
lintian_errors=0
if command -v lintian >/dev/null; then
  step "lintian"
  # Errors fail the check at the end; warnings and notes are listed.
  findings=$(lintian --tag-display-limit 0 -I "$deb" 2>/dev/null || true)
  lintian_errors=$(grep -c '^E:' <<<"$findings" || true)
  echo "  $(grep -c '^E:' <<<"$findings" || true) errors, $(grep -c '^W:' <<<"$findings" || true) warnings, $(grep -c '^I:' <<<"$findings" || true) notes"
  grep -E '^(E|W):' <<<"$findings" | sed 's/^/  /' || true
  grep '^I:' <<<"$findings" | awk '{ print "  " $1, $3 }' | sort | uniq -c || true
fi

# 2. A clean root with the package.
cache_dir=$build/bookworm
cache=$cache_dir/minbase.tar
mkdir -p "$cache_dir"
work=$(mktemp -d "$cache_dir/run.XXXXXX")
root=$work/root
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  for m in dev/pts proc; do
    if mountpoint -q "$root/$m" 2>/dev/null; then umount "$root/$m" || umount -l "$root/$m"; fi
  done
  if grep -q " $root/" /proc/mounts; then
    echo "bookworm_check: something is still mounted under $root; left in place" >&2
  elif [ -n "${VX_KEEP_ROOT:-}" ]; then
    echo "root kept: $root"
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT

if [ -f "$cache" ]; then
  step "unpacking the cached bookworm root ($cache)"
  mkdir "$root"
  tar -C "$root" --numeric-owner -xf "$cache"
else
  step "debootstrap --variant=minbase bookworm from $mirror"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log" >&2; fail "debootstrap (log above)"; }
  tar -C "$root" --numeric-owner -cf "$cache.part" . && mv "$cache.part" "$cache"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"; }

cp "$deb" "$root/tmp/"
step "apt-get update"
in_root apt-get update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get update"; }
step "apt-get install --no-install-recommends ./$(basename "$deb")"
in_root sh -c "cd /tmp && apt-get install -y --no-install-recommends ./$(basename "$deb")" >"$work/apt.log" 2>&1 ||
  { tail -n 30 "$work/apt.log" >&2; fail "the package does not install"; }
grep -E '^[0-9]+ upgraded|newly installed' "$work/apt.log" | sed 's/^/  /'

# 3. The player, started by an ordinary user.
in_root useradd -m -u 1000 -s /bin/sh player
home=/home/player
rt=/run/user/1000
mkdir -p "$root$rt" && chown 1000:1000 "$root$rt" && chmod 0700 "$root$rt"
# ALSA's default device: a file plug-in in front of the null device, so what the
# player sends can be measured.
cat >"$root$home/asound.conf" <<EOF
pcm.!default { type file slave.pcm { type null } file "$home/played.raw" format "raw" }
EOF
chown 1000:1000 "$root$home/asound.conf"
as_player() {
  chroot --userspec=1000:1000 "$root" env -i HOME=$home USER=player PATH=/usr/bin:/bin LANG=C.UTF-8 \
    XDG_RUNTIME_DIR=$rt QT_QPA_PLATFORM=offscreen ALSA_CONFIG_PATH=$home/asound.conf "$@"
}
# The same in the background: the subshell becomes the program (exec), so $!
# is the process to wait for or end, not a shell above it.
as_player_exec() { exec chroot --userspec=1000:1000 "$root" env -i HOME=$home USER=player PATH=/usr/bin:/bin \
  LANG=C.UTF-8 XDG_RUNTIME_DIR=$rt QT_QPA_PLATFORM=offscreen ALSA_CONFIG_PATH=$home/asound.conf "$@"; }
# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local n=$1
  shift
  for ((i = 0; i < n; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
player_env=()  # extra environment of the player's start (the window system)
played_at_least() { [ "$(stat -c %s "$root$home/played.raw" 2>/dev/null || echo 0)" -ge "$1" ]; }
program_folder() { (cd "$root/usr/lib/vxplay" && find . -printf '%p %s %m %T@\n' | sort); }
# Starts the player on $1, waits until $2 bytes have reached the device (with
# 0: until its instance channel is up, and then checks that nothing played),
# ends it with a second start's -end and checks that both exit 0.
play_and_end() {
  rm -f "$root$home/played.raw"
  # timeout: a player that never ends is killed after a minute (and fails).
  as_player_exec "${player_env[@]}" timeout 60 /usr/bin/vxplay "$1" >"$work/player.out" 2>&1 &
  local pid=$!
  if [ "$2" -gt 0 ]; then
    wait_for 300 played_at_least "$2" ||
      { kill $pid 2>/dev/null; cat "$work/player.out" >&2; fail "nothing played from $1 within 30 s"; }
    echo "  $(stat -c %s "$root$home/played.raw") bytes reached the null device"
  else
    wait_for 300 test -S "$root$rt/vxplay.sock" ||
      { kill $pid 2>/dev/null; cat "$work/player.out" >&2; fail "the player did not come up on $1"; }
  fi
  local rc=0
  as_player timeout 20 /usr/bin/vxplay -end >"$work/end.out" 2>&1 || rc=$?
  [ $rc -eq 0 ] || { cat "$work/end.out" >&2; fail "vxplay -end exited $rc"; }
  rc=0
  wait $pid || rc=$?
  [ $rc -eq 0 ] || { cat "$work/player.out" >&2; fail "the player exited $rc (124: did not end after -end)"; }
  wait_for 100 test ! -e "$root$rt/vxplay.sock" || fail "the player left its instance channel behind"
  echo "  the player and vxplay -end exited 0"
  if [ "$2" -eq 0 ] && played_at_least 1; then fail "$1 played although it should not"; fi
  if [ -s "$work/player.out" ]; then sed 's/^/  player: /' "$work/player.out"; fi
}

step "vxplay --help / --version as the user"
out=$(as_player /usr/bin/vxplay --help) || fail "vxplay --help exited $?"
printf '  %s\n' "${out//$'\n'/$'\n'  }"
[[ $out == "Usage: vxplay"* ]] || fail "--help printed no usage"
out=$(as_player /usr/bin/vxplay --version) || fail "vxplay --version exited $?"
echo "  $out"
[[ $out == "vxplay "* ]] || fail "--version printed no version"

step "ldd over the program folder (Depends only)"
unresolved() {
  for f in "$root"/usr/lib/vxplay/*; do
    [ -f "$f" ] || continue
    [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
    in_root ldd "/usr/lib/vxplay/$(basename "$f")" | grep -q 'not found' && basename "$f"
  done
  true
}
missing=$(unresolved | tr '\n' ' ')
echo "  libraries not found for: ${missing:-none}"
for f in $missing; do
  case $f in libvxmediart_ffmpeg.so | vxasio_jack.so | vxcdda_cdio.so) ;;  # the Recommends' back ends
  *) fail "$f needs a library the Depends do not bring" ;;
  esac
done

program_folder >"$work/folder.before"
step "start offscreen with the demo piece, end through vxplay -end"
# 2 s of 44.1 kHz 16-bit stereo.
play_and_end /usr/lib/vxplay/demo.wav $((44100 * 4 * 2))
program_folder >"$work/folder.after"
diff "$work/folder.before" "$work/folder.after" || fail "the player wrote into /usr/lib/vxplay"
echo "  /usr/lib/vxplay unchanged"
find "$root$home/.config/vxplay" -type f -printf '  ~/.config/vxplay/%P %s bytes\n'
[ -s "$root$home/.config/vxplay/vxplay.dat" ] || fail "no settings in ~/.config/vxplay/"
grep -q demo.wav "$root$home/.config/vxplay/vxplay.vxl" || fail "the list in ~/.config/vxplay/ lacks the demo piece"

step "start offscreen with a FLAC file without the FFmpeg back end: runs, plays nothing"
command -v sox >/dev/null || fail "sox is needed on this machine to make the FLAC file"
sox "$root/usr/lib/vxplay/demo.wav" "$root$home/demo.flac" trim 0 4
chown 1000:1000 "$root$home/demo.flac"
play_and_end "$home/demo.flac" 0
# Its list, saved again at the end, is the first run's, read back from ~/.config.
grep -q demo.wav "$root$home/.config/vxplay/vxplay.vxl" || fail "the first run's list did not come back"
echo "  the first run's list came back"

step "Qt's X11 plug-in finds its libraries (Depends only)"
qxcb=$(in_root sh -c 'ls /usr/lib/*/qt6/plugins/platforms/libqxcb.so') || fail "Qt's X11 plug-in is not installed"
if in_root ldd "$qxcb" | grep 'not found'; then fail "$qxcb misses libraries"; fi
echo "  $qxcb: all found"

step "start under Xvfb (X11) with the demo piece"
in_root apt-get install -y --no-install-recommends xvfb xauth >"$work/apt.log" 2>&1 ||
  { tail -n 30 "$work/apt.log" >&2; fail "xvfb does not install"; }
# A display number no X server of this machine listens on: the abstract
# sockets are shared with the host, so the server makes only its file socket.
display=173
while grep -q "@/tmp/.X11-unix/X$display\b" /proc/net/unix; do display=$((display + 1)); done
mkdir -m 1777 "$root/tmp/.X11-unix"
as_player_exec Xvfb ":$display" -nolisten tcp -nolisten local -screen 0 640x480x24 >"$work/xvfb.out" 2>&1 &
xvfb=$!
wait_for 100 test -S "$root/tmp/.X11-unix/X$display" || { cat "$work/xvfb.out" >&2; fail "Xvfb did not start"; }
player_env=(QT_QPA_PLATFORM=xcb "DISPLAY=:$display")
play_and_end /usr/lib/vxplay/demo.wav $((44100 * 4 * 2))
player_env=()
kill "$xvfb"
wait "$xvfb" || true  # ended by the signal
xvfb=

# 4. With the Recommends (the first choice of each).
recommends=$(dpkg-deb -f "$deb" Recommends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/ //g' | grep . | tr '\n' ' ')
step "apt-get install the Recommends: $recommends"
# shellcheck disable=SC2086
in_root apt-get install -y --no-install-recommends $recommends desktop-file-utils >"$work/apt.log" 2>&1 ||
  { tail -n 30 "$work/apt.log" >&2; fail "the Recommends do not install"; }
grep -E 'newly installed' "$work/apt.log" | sed 's/^/  /'
missing=$(unresolved | tr '\n' ' ')
echo "  libraries not found for: ${missing:-none}"
[ -z "$missing" ] || fail "$missing still miss libraries with the Recommends installed"

step "start offscreen with a FLAC file (FFmpeg back end), a fresh list"
# With only the FLAC file in the list, whatever reaches the device is its
# sound: its whole 4 s of 44.1 kHz 16-bit stereo must arrive.  (The default
# repeat mode plays the list again until -end, so more may follow.)
mv "$root$home/.config/vxplay" "$root$home/.config/vxplay.before"
play_and_end "$home/demo.flac" $((44100 * 4 * 4))
grep -q demo.flac "$root$home/.config/vxplay/vxplay.vxl" || fail "the list lacks the FLAC file"

step "desktop-file-validate /usr/share/applications/vxplay.desktop"
in_root desktop-file-validate /usr/share/applications/vxplay.desktop || fail "the desktop entry does not validate"
echo "  valid"

[ "$lintian_errors" -eq 0 ] || fail "lintian reported $lintian_errors errors"
step "all checks passed"
