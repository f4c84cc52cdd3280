#!/bin/sh
# Split, frame extraction and crop through `quorvanta run` beside plain
# ffmpeg doing the same work at equal settings, in one run, on a generated
# 1080p clip (moving test picture under temporal noise, pink noise and a
# drifting tone, a keyframe every 10 s):
#   - tool.video.split into one-minute parts against one
#     `ffmpeg -f segment -c copy` run. Ours also lists the keyframes (one full
#     decode of the picture) and decodes every part before publishing it;
#     the last line times one full decode alone to show that share;
#   - tool.video.extract_frames with count=10 against one ffmpeg run picking
#     the same ten frames with `-vf select`;
#   - tool.video.crop of a 960x540 rectangle against one crop command
#     (libx264 CRF 23 medium, audio copied);
#   - tool.video.redact of one 400x300 box over the whole clip in solid black
#     against one drawbox command at the same settings. Ours maps the
#     source's frame timestamps first and, before publishing, maps the
#     output's and reads the box back as rgb24; the last lines time those
#     read-backs alone with plain ffmpeg to show their share.
# Ratio = ffmpeg's time / ours (above 1: we are faster); each case runs QV_BENCH_RUNS times
# (default 1), the best wall time is kept.
#
#   bench/media/compare_video_edits.sh [path to quorvanta] [work folder]
#
# Size: QV_BENCH_VIDEO_SECONDS (600). Build the release preset first:
#   cmake --preset release && cmake --build --preset release -j 4 --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
. "$root/bench/media/video_clip.sh"
ours=${1:-$root/build/release/bin/quorvanta}
[ -x "$ours" ] || { echo "missing $ours (build the release preset)" >&2; exit 1; }
ours=$(realpath "$ours")
if [ $# -ge 2 ]; then
  work=$2
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/qv-video-edits-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"
runs=${QV_BENCH_RUNS:-1}
seconds=${QV_BENCH_VIDEO_SECONDS:-600}

make_video_clip "$seconds" 250 clip.mp4

ours_split=$(best_seconds_fresh "$runs" "clip parts" "$ours" run tool.video.split clip.mp4 --param segment_seconds=60)
parts=$(ls "clip parts" | wc -l)
rm -rf peer-parts
mkdir peer-parts
peer_split=$(best_seconds "$runs" ffmpeg -nostdin -loglevel error -y -i clip.mp4 -map 0:v -map 0:a -c copy \
  -f segment -segment_time 60 -segment_format mp4 -reset_timestamps 1 peer-parts/part-%d.mp4)

ours_frames=$(best_seconds_fresh "$runs" "clip frames" "$ours" run tool.video.extract_frames clip.mp4 --param count=10)
step=$((seconds * 25 / 10))
pick="eq(n\\,0)"
i=1
while [ "$i" -lt 10 ]; do
  pick="$pick+eq(n\\,$((i * step)))"
  i=$((i + 1))
done
rm -rf peer-frames
mkdir peer-frames
peer_frames=$(best_seconds "$runs" ffmpeg -nostdin -loglevel error -y -i clip.mp4 -map 0:v:0 \
  -vf "select=$pick,scale=1920:1080,setsar=1" -fps_mode passthrough -frames:v 10 -c:v png peer-frames/frame-%02d.png)

ours_crop=$(best_seconds_fresh "$runs" "clip cropped.mp4" "$ours" run tool.video.crop clip.mp4 \
  --param 'rect={"x":480,"y":270,"width":960,"height":540}')
peer_crop=$(best_seconds_fresh "$runs" peer-cropped.mp4 ffmpeg -nostdin -loglevel error -y -i clip.mp4 \
  -map 0:v:0 -map 0:a:0 -vf "crop=960:540:480:270,setsar=1,format=yuv420p" -fps_mode:v passthrough \
  -c:v libx264 -preset medium -crf 23 -pix_fmt yuv420p -c:a copy -movflags +faststart peer-cropped.mp4)

ours_redact=$(best_seconds_fresh "$runs" "clip redacted.mp4" "$ours" run tool.video.redact clip.mp4 \
  --param 'regions=[{"rect":{"x":200,"y":100,"width":400,"height":300}}]')
peer_redact=$(best_seconds_fresh "$runs" peer-redacted.mp4 ffmpeg -nostdin -loglevel error -y -i clip.mp4 \
  -map 0:v:0 -map 0:a:0 -vf "drawbox=x=200:y=100:w=400:h=300:color=0x000000:t=fill" -fps_mode:v passthrough \
  -c:v libx264 -preset medium -crf 23 -pix_fmt yuv420p -c:a copy -movflags +faststart peer-redacted.mp4)

decode=$(best_seconds "$runs" ffmpeg -nostdin -loglevel error -i clip.mp4 -map 0:v:0 -f null -)
timestamps=$(best_seconds "$runs" ffmpeg -nostdin -loglevel error -y -i "clip redacted.mp4" -map 0:V:0 -an -sn \
  -vf "scale=2:2,setpts=PTS-STARTPTS" -c:v rawvideo -pix_fmt yuv420p -threads 1 -enc_time_base:v -1 \
  -fps_mode passthrough -f framecrc /dev/null)
colour=$(best_seconds "$runs" ffmpeg -nostdin -loglevel error -y -i "clip redacted.mp4" -map 0:V:0 -vf format=rgb24 \
  -c:v rawvideo -pix_fmt rgb24 -threads 1 -fps_mode passthrough -f rawvideo /dev/null)

echo "video edits, ${seconds}-second 1920x1080 25 fps H.264/AAC clip ($(du -h clip.mp4 | cut -f1))"
printf '%-44s %9s %9s %11s\n' case quorvanta ffmpeg ffmpeg/ours
printf '%-44s %9s %9s %11s\n' "split every 60 s ($parts parts)" "$ours_split" "$peer_split" "$(ratio "$peer_split" "$ours_split")"
printf '%-44s %9s %9s %11s\n' "10 frames as PNG" "$ours_frames" "$peer_frames" "$(ratio "$peer_frames" "$ours_frames")"
printf '%-44s %9s %9s %11s\n' "crop to 960x540 (H.264 CRF 23)" "$ours_crop" "$peer_crop" "$(ratio "$peer_crop" "$ours_crop")"
printf '%-44s %9s %9s %11s\n' "redact one box, solid (H.264 CRF 23)" "$ours_redact" "$peer_redact" "$(ratio "$peer_redact" "$ours_redact")"
printf '%-44s %9s\n' "  one full decode of the picture" "$decode"
printf '%-44s %9s\n' "  one timestamp read-back (2x2 framecrc)" "$timestamps"
printf '%-44s %9s\n' "  the colour read-back (rgb24)" "$colour"
