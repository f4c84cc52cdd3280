#!/bin/sh
# Crop and trim of a Matroska clip with AAC sound through `quorvanta run`
# beside one plain ffmpeg command doing the same edit at equal settings. The
# clip is the generated 1080p test clip copied into Matroska by ffmpeg, as
# players and phones make them: the sound keeps AAC's priming, so it starts
# before the picture.
#   - tool.video.crop of a 960x540 rectangle against one crop command
#     (libx264 CRF 23, the sound copied);
#   - tool.video.trim of the middle third against a seek and a re-encode.
# Ours measures the clip first and decodes each output again before
# publishing it. Ratio = ffmpeg's time / ours (higher is better); each case
# runs QV_BENCH_RUNS times (default 1), the best wall time is kept.
#
#   bench/media/compare_mkv_edits.sh [path to quorvanta] [work folder]
#
# Size: QV_BENCH_VIDEO_SECONDS (300). QV_BENCH_CASES picks cases among
# "crop trim" (default both). Build the release preset first:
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
  work=$(mktemp -d "${TMPDIR:-/tmp}/qv-mkv-edits-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"
runs=${QV_BENCH_RUNS:-1}
seconds=${QV_BENCH_VIDEO_SECONDS:-300}
cases=${QV_BENCH_CASES:-crop trim}
wanted() { case " $cases " in *" $1 "*) return 0 ;; esac; return 1; }

make_video_clip "$seconds" 250 clip.mp4
[ -f clip.mkv ] || ffmpeg -nostdin -loglevel error -y -i clip.mp4 -map 0 -c copy clip.mkv

if wanted crop; then
  ours_crop=$(best_seconds_fresh "$runs" "clip cropped.mkv" "$ours" run tool.video.crop clip.mkv \
    --param 'rect={"x":480,"y":270,"width":960,"height":540}')
  peer_crop=$(best_seconds_fresh "$runs" peer-cropped.mkv ffmpeg -nostdin -loglevel error -y -i clip.mkv \
    -map 0:v:0 -map 0:a:0 -vf "crop=960:540:480:270,setsar=1,format=yuv420p" -fps_mode:v passthrough \
    -c:v libx264 -preset medium -crf 23 -pix_fmt yuv420p -c:a copy peer-cropped.mkv)
fi

if wanted trim; then
  start=$((seconds / 3))
  end=$((2 * seconds / 3))
  seek=$((start - 10))
  ours_trim=$(best_seconds_fresh "$runs" "clip trimmed.mkv" "$ours" run tool.video.trim clip.mkv \
    --param "range={\"start\":$start,\"end\":$end}")
  peer_trim=$(best_seconds_fresh "$runs" peer-trimmed.mkv ffmpeg -nostdin -loglevel error -y -ss "$seek" -i clip.mkv \
    -ss 10 -t $((end - start)) -map 0:v:0 -map 0:a:0 -c:v libx264 -preset medium -crf 23 -c:a aac -b:a 160k -ac 2 \
    peer-trimmed.mkv)
fi

echo "Matroska edits, ${seconds}-second 1920x1080 25 fps H.264/AAC clip ($(du -h clip.mkv | cut -f1))"
row() { printf '%-44s %9s %9s %11s\n' "$1" "$2" "$3" "$(ratio "$3" "$2")"; }
printf '%-44s %9s %9s %11s\n' case quorvanta ffmpeg ffmpeg/ours
if wanted crop; then row "crop to 960x540 (H.264 CRF 23)" "$ours_crop" "$peer_crop"; fi
if wanted trim; then row "trim ${start}s to ${end}s" "$ours_trim" "$peer_trim"; fi
