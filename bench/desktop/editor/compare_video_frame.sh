#!/bin/sh
# The video crop window's seek-to-frame latency (the last SeekFrame to the
# VideoFrameLoaded that shows it, through the window's update and the real
# media engine) on a 10 s 1080p H.264 clip, beside
# `ffmpeg -ss t -i in -frames:v 1 -f rawvideo -` at the same times.
# Goal: the frame shown within the 60 ms burst wait plus 1.35 × the single
# ffmpeg run; every message's update well within 16 ms meanwhile.
#
#   bench/desktop/editor/compare_video_frame.sh [path to desktop_video_frame_bench] [work folder]
#
# Build the release preset for numbers users see:
#   cmake --preset release && cmake --build --preset release --target desktop_video_frame_bench
set -eu

root=$(cd "$(dirname "$0")/../../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace desktop_video_frame_bench "$@"

seeks=${seeks:-10}
[ -f clip.mp4 ] || ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=10 \
  -c:v libx264 -preset medium -pix_fmt yuv420p clip.mp4

line=$("$ours" clip.mp4 "$seeks" 2>/dev/null)
echo "ours: $line"
t_ours=$(echo "$line" | sed 's/.*seek_ms median=\([0-9.]*\).*/\1/')

# The same times the bench seeks to, each the best of 3 runs; their median.
: >peer-times
n=0
while [ "$n" -lt "$seeks" ]; do
  t=$(echo "scale=4; 10 * (0.15 + 0.7 * (($n * 7) % $seeks) / $seeks)" | bc)
  best_seconds 3 ffmpeg -nostdin -hide_banner -loglevel error -ss "$t" -i clip.mp4 -frames:v 1 -f rawvideo - >>peer-times
  n=$((n + 1))
done
t_peer=$(echo "$(summary <peer-times | cut -d' ' -f1) * 1000" | bc)
goal=$(echo "60 + 1.35 * $t_peer" | bc)
echo "seek median ours=${t_ours}ms ffmpeg=${t_peer}ms goal=${goal}ms ours/goal=$(ratio "$t_ours" "$goal")" \
  "(ours-60)/ffmpeg=$(ratio "$(echo "$t_ours - 60" | bc)" "$t_peer")"
