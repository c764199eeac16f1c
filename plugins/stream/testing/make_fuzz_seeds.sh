#!/bin/sh
# Regenerates the small seed corpora of the stream fuzz targets with ffmpeg.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
ff() { ffmpeg -y -nostdin -v error "$@"; }
tone() { echo "sine=f=440:r=$1:d=$2"; }
video="testsrc=size=16x16:rate=5:duration=0.4"

ff -f lavfi -i "$(tone 44100 0.3)" -c:a libmp3lame -b:a 32k "$here/flv/fuzz/mp3.flv"
ff -f lavfi -i "$(tone 44100 0.3)" -c:a aac -b:a 32k "$here/flv/fuzz/aac.flv"
ff -f lavfi -i "$(tone 11025 0.1)" -f lavfi -i "$video" -map 1:v -map 0:a -c:v flv -c:a pcm_s16le "$here/flv/fuzz/pcm_video.flv"

ff -f lavfi -i "$(tone 44100 0.3)" -c:a aac -b:a 32k "$here/mp4/fuzz/aac.m4a"
ff -f lavfi -i "$(tone 44100 0.3)" -c:a libmp3lame -b:a 32k "$here/mp4/fuzz/mp3.mp4"
ff -f lavfi -i "$(tone 48000 0.2)" -f lavfi -i "$video" -map 1:v -map 0:a -map 0:a -c:v mpeg4 -c:a ac3 -b:a 64k "$here/mp4/fuzz/video_ac3_ac3.mp4"

ff -f lavfi -i "$(tone 48000 0.3)" -c:a mp2 -b:a 64k -f mpeg "$here/mpegps/fuzz/mp2.mpg"
ff -f lavfi -i "$(tone 48000 0.1)" -f lavfi -i "$(tone 48000 0.1)" -map 0:a -map 1:a -c:a:0 ac3 -b:a 64k -c:a:1 pcm_dvd -f vob "$here/mpegps/fuzz/ac3_lpcm.vob"
ff -f lavfi -i "$(tone 48000 0.05)" -sample_fmt s32 -c:a pcm_dvd -f vob "$here/mpegps/fuzz/lpcm24.vob"

ff -f lavfi -i "$(tone 11025 0.1)" -c:a pcm_u8 "$here/avi/fuzz/pcm_u8.avi"
ff -f lavfi -i "$(tone 44100 0.3)" -f lavfi -i "$video" -map 1:v -map 0:a -c:v mpeg4 -c:a libmp3lame -b:a 32k "$here/avi/fuzz/video_mp3.avi"
ff -f lavfi -i "$(tone 44100 0.3)" -c:a aac -b:a 32k "$here/avi/fuzz/aac.avi"
