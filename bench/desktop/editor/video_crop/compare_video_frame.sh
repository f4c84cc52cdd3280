#!/bin/sh
# The video crop window's seek-to-frame latency (the last SeekFrame to the
# VideoFrameLoaded that shows it, through the window's update and the real
# media engine) on a 10 s 1080p H.264 clip, beside
# `ffmpeg -ss t -i in -frames:v 1 -f rawvideo -` at the same times: the
# bench runs the plain extraction once after each of its seeks, so both see
# the same load. Goal: the frame shown within the 60 ms burst wait plus
# 1.35 × the single ffmpeg run; every message's update well within 16 ms
# meanwhile. Each round prints its medians and ours/goal; the last line sets
# the medians of all seeks of all rounds against each other.
#
#   bench/desktop/editor/video_crop/compare_video_frame.sh [path to desktop_video_frame_bench] [work folder]
#
# Build the release preset for numbers users see:
#   cmake --preset release && cmake --build --preset release --target desktop_video_frame_bench
set -eu

root=$(cd "$(dirname "$0")/../../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace desktop_video_frame_bench "$@"

seeks=${seeks:-10}
rounds=${rounds:-3}
ffmpeg=$(command -v ffmpeg)
[ -f clip.mp4 ] || "$ffmpeg" -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=10 \
  -c:v libx264 -preset medium -pix_fmt yuv420p clip.mp4

: >ours-times; : >peer-times
round=0
while [ "$round" -lt "$rounds" ]; do
  round=$((round + 1))
  line=$("$ours" clip.mp4 "$seeks" "$ffmpeg" 2>runs.log)
  sed -n 's/^seek .*: \([0-9.]*\) ms$/\1/p' runs.log >>ours-times
  sed -n 's/^plain .*: \([0-9.]*\) ms$/\1/p' runs.log >>peer-times
  t_ours=$(echo "$line" | sed 's/.*seek_ms median=\([0-9.]*\).*/\1/')
  t_peer=$(echo "$line" | sed 's/.*peer_ms median=\([0-9.]*\).*/\1/')
  echo "round $round: $line ours/goal=$(ratio "$t_ours" "$(echo "60 + 1.35 * $t_peer" | bc)")"
done
t_ours=$(summary <ours-times | cut -d' ' -f1)
t_peer=$(summary <peer-times | cut -d' ' -f1)
goal=$(echo "60 + 1.35 * $t_peer" | bc)
echo "seek median ours=${t_ours}ms ffmpeg=${t_peer}ms goal=${goal}ms ours/goal=$(ratio "$t_ours" "$goal")" \
  "(ours-60)/ffmpeg=$(ratio "$(echo "$t_ours - 60" | bc)" "$t_peer")"
