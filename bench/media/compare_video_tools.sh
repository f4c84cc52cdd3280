#!/bin/sh
# Video tools through `quorvanta run` beside one plain ffmpeg command doing
# the same edit at equal settings, in one run, on a generated 1080p clip
# (moving test picture under temporal noise, pink noise and a drifting tone):
#   - tool.video.compress to half the size against libx264 at the bitrate and
#     size we chose;
#   - tool.video.change_speed 2x against one setpts/atempo command (libx264
#     CRF 23, AAC 160k);
#   - tool.video.trim of the middle third against a seek and a re-encode,
#     and against its floor: the work the command owes done alone by plain
#     ffmpeg, in its order (bench/media/floor_runs.sh): the registry build's
#     seven listings one after another and the H.264 test encode, the
#     source's header probe and its measure (every frame decoded for its
#     times), the peer's seek and re-encode, the measure of the source's
#     sound, then the output's header probe, its picture measure and its
#     sound measure.
# Ours measures every clip first and decodes each output again before
# publishing it; the last lines time those decodes alone with plain ffmpeg
# (a full decode of the source, and of the compressed or retimed output) to
# show their share. Ratio = our time / ffmpeg's; each case runs QV_BENCH_RUNS times
# (default 1), the best wall time is kept.
#
#   bench/media/compare_video_tools.sh [path to quorvanta] [work folder]
#
# Size: QV_BENCH_VIDEO_SECONDS (300). QV_BENCH_CASES picks cases among
# "compress speed trim" (default all). Build the release preset first:
#   cmake --preset release && cmake --build --preset release -j 4 --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
. "$root/bench/media/video_clip.sh"
bench_workspace quorvanta "${1:-}" "${2:-$(mktemp -d "${TMPDIR:-/tmp}/qv-video-tools-bench.XXXXXX")}"
[ -n "${2:-}" ] || trap 'rm -rf "$work"' EXIT
runs=${QV_BENCH_RUNS:-1}
seconds=${QV_BENCH_VIDEO_SECONDS:-300}
cases=${QV_BENCH_CASES:-compress speed trim}
wanted() { case " $cases " in *" $1 "*) return 0 ;; esac; return 1; }

make_video_clip "$seconds" 250 clip.mp4

rounds=$runs
decode() { bench_case "$1" ffmpeg -nostdin -loglevel error -i "$2" -map 0:v:0 -map 0:a:0 -f null -; }
if wanted compress; then
  rm -f "clip compressed.mp4"
  "$ours" run tool.video.compress clip.mp4 > compress.out
  rate=$(sed -n 's/.*target video bitrate \([0-9]*\) kb\/s.*/\1/p' compress.out)
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "clip compressed.mp4")
  bench_case comp_ours "$ours" run tool.video.compress clip.mp4
  bench_before comp_ours rm -f "clip compressed.mp4"
  bench_case comp_peer ffmpeg -nostdin -loglevel error -y -i clip.mp4 \
    -map 0:v:0 -map 0:a:0 -vf "scale=$(echo "$size" | tr x :),setsar=1,format=yuv420p" -c:v libx264 -pix_fmt yuv420p -b:v "${rate}k" \
    -c:a aac -b:a 160k -ac 2 -movflags +faststart out/peer-compressed.mp4
  # Our last output of the round, decoded whole.
  decode output_decode "clip compressed.mp4"
fi

if wanted speed; then
  bench_case speed_ours "$ours" run tool.video.change_speed clip.mp4 --param speed=2
  bench_before speed_ours rm -f "clip retimed.mp4"
  bench_case speed_peer ffmpeg -nostdin -loglevel error -y -i clip.mp4 \
    -filter_complex "[0:v:0]setpts=(PTS-STARTPTS)/2,fps=25,format=yuv420p[v];[0:a:0]atempo=2[a]" -map "[v]" -map "[a]" \
    -c:v libx264 -preset medium -crf 23 -c:a aac -b:a 160k -ac 2 -movflags +faststart out/peer-retimed.mp4
  decode retimed_decode "clip retimed.mp4"
fi

if wanted trim; then
  start=$((seconds / 3))
  end=$((2 * seconds / 3))
  seek=$((start - 10))
  bench_case trim_ours "$ours" run tool.video.trim clip.mp4 --param "range={\"start\":$start,\"end\":$end}"
  bench_before trim_ours rm -f "clip trimmed.mp4"
  trim_peer_args="-nostdin -loglevel error -y -ss $seek -i clip.mp4 -ss 10 -t $((end - start)) -map 0:v:0 \
    -map 0:a:0 -c:v libx264 -preset medium -crf 23 -c:a aac -b:a 160k -ac 2"
  # shellcheck disable=SC2086
  bench_case trim_peer ffmpeg $trim_peer_args out/peer-trimmed.mp4
  cat > floor.sh <<FLOOR
registry_floor_dir='$work/.registry-floor'
. '$root/bench/media/floor_runs.sh'
trim_floor() {
  rm -f out/floor-trimmed.mp4
  ffmpeg_listings_in_turn && ffmpeg_test_encode libx264 -preset medium -crf 23 -pix_fmt yuv420p &&
    ffmpeg_header_probe \$mov_args -i file:clip.mp4 && ffmpeg_measure_video file:clip.mp4 times &&
    ffmpeg $trim_peer_args out/floor-trimmed.mp4 && ffmpeg_measure_audio file:clip.mp4 &&
    ffmpeg_header_probe \$mov_args -i file:out/floor-trimmed.mp4 && ffmpeg_measure_video file:out/floor-trimmed.mp4 &&
    ffmpeg_measure_audio file:out/floor-trimmed.mp4
}
FLOOR
  bench_case trim_floor sh -c '. ./floor.sh && trim_floor'
fi

decode source_decode clip.mp4
bench_rounds

echo "video tools, ${seconds}-second 1920x1080 25 fps H.264/AAC clip ($(du -h clip.mp4 | cut -f1))"
bench_header
if wanted compress; then bench_row "compress to half ($size, ${rate} kb/s) vs ffmpeg" comp_ours comp_peer; fi
if wanted speed; then bench_row "change speed 2x (with audio) vs ffmpeg" speed_ours speed_peer; fi
if wanted trim; then
  bench_row "trim ${start}s to ${end}s vs ffmpeg" trim_ours trim_peer
  bench_row "trim ${start}s to ${end}s vs its floor" trim_ours trim_floor
fi
bench_row "  one full decode of the source" source_decode -
if wanted compress; then bench_row "  one full decode of the compressed output" output_decode -; fi
if wanted speed; then bench_row "  one full decode of the retimed output" retimed_decode -; fi
