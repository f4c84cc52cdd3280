#!/bin/sh
# A one-hour 1080p H.264 video (with AAC sound) and a one-hour MP3 opened in
# a trim window (desktop_trim_load_bench: the load, the frame at the
# playhead, 13 thumbnails, the waveform, each message handled as the
# interface does), beside one `ffmpeg -skip_frame nokey … tile=13x1` run
# and one `ffmpeg -i in -ac 1 -ar 48000 -f f32le -` (interleaved rounds, bench/timing.sh), and the
# floor of a first thumbnail: one ffmpeg run that seeks to it and decodes
# it, and the 1920 px frame's one run (the frame comes first). Goals: the
# first thumbnail within 1 s; each message well within 16 ms.
#
#   bench/desktop/editor/timeline/compare_trim_load.sh [path to desktop_trim_load_bench] [work folder]
#
# Build the release preset for numbers users see:
#   cmake --preset release && cmake --build --preset release --target desktop_trim_load_bench
set -eu

root=$(cd "$(dirname "$0")/../../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace desktop_trim_load_bench "$@"
rounds=${rounds:-3}

# One minute of picture copied sixty times over, with an hour of sound
# encoded in one piece (sixty copied AAC minutes would make the sound longer
# than the container says, by their priming samples).
if [ ! -f long.mp4 ]; then
  ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=60 \
    -c:v libx264 -preset ultrafast -crf 40 -g 60 -pix_fmt yuv420p minute.mp4
  for i in $(seq 60); do echo "file 'minute.mp4'"; done >minute.txt
  ffmpeg -v error -y -f concat -safe 0 -i minute.txt -c copy picture.mp4
  ffmpeg -v error -y -i picture.mp4 -f lavfi -i sine=d=3600 -map 0:v -map 1:a -c:v copy -c:a aac -shortest long.mp4
  rm -f minute.mp4 picture.mp4
fi
if [ ! -f long.mp3 ]; then
  ffmpeg -v error -y -f lavfi -i sine=frequency=440:d=60 -c:a libmp3lame -b:a 128k minute.mp3
  for i in $(seq 60); do echo "file 'minute.mp3'"; done >minute.txt
  ffmpeg -v error -y -f concat -safe 0 -i minute.txt -c copy long.mp3
  rm -f minute.mp3 minute.txt
fi

for file in long.mp4 long.mp3; do
  i=0
  while [ "$i" -lt "$rounds" ]; do
    i=$((i + 1))
    echo "$file ours: $("$ours" "$file" 2>/dev/null)"
  done
done

tile="select='isnan(prev_selected_t)+gte(t-prev_selected_t\,276.9)',scale=82:46,tile=13x1"
bench_case tile ffmpeg -v error -y -skip_frame nokey -i long.mp4 -vf "$tile" -frames:v 1 out/tile.png
bench_case sound_mp4 sh -c "ffmpeg -v error -i long.mp4 -ac 1 -ar 48000 -f f32le - > /dev/null"
bench_case sound_mp3 sh -c "ffmpeg -v error -i long.mp3 -ac 1 -ar 48000 -f f32le - > /dev/null"
bench_case seek_small sh -c "ffmpeg -v error -ss 138.46 -noaccurate_seek -i long.mp4 -map 0:V:0 -vf scale=82:46 -frames:v 1 \
  -f rawvideo - > /dev/null"
bench_case seek_full sh -c "ffmpeg -v error -ss 0 -noaccurate_seek -i long.mp4 -map 0:V:0 -vf scale=1920:1080 -frames:v 1 \
  -pix_fmt rgba -f rawvideo - > /dev/null"
bench_rounds
echo "ffmpeg doing the same steps:"
bench_header
bench_row "key-frame strip of 13 tiles (long.mp4)" tile -
bench_row "sound of long.mp4 to mono f32" sound_mp4 -
bench_row "sound of long.mp3 to mono f32" sound_mp3 -
bench_row "one 82 x 46 frame at 138.46 s" seek_small -
bench_row "one full-size RGBA frame at 0 s" seek_full -
