#!/bin/sh
# Two rows of a 5-minute 1080p MKV (H.264 8 Mb/s, AAC; about 300 MB) as a
# user types them, against the peer and against the floor, in interleaved
# rounds (bench/timing.sh `compare`: medians, per-round peer / ours):
#   - `quorvanta run tool.video.trim` of 30 s in the middle against ffmpeg's
#     own trim at equal settings (a seek 10 s before, an exact cut,
#     libx264 CRF 23 medium, AAC 160k);
#   - `quorvanta convert clip.mkv --to mp4` (a remux) against `-c copy`.
# The floor of each row is the work the command owes done alone by plain
# ffmpeg with our arguments (bench/media/floor_runs.sh): the seven
# capability listings at once, the H.264 test encode (trim only), the
# source's header probe, the trim's measure of the source (every frame
# decoded) and of its sound, the encode or copy, the output's header probe,
# its measure (every frame decoded) and the decode of its sound. Ratio lines:
# peer / ours and floor / ours (the goal is ours ≤ 1.25 × floor).
#
#   bench/media/compare_trim_remux.sh [path to quorvanta] [work folder]
#
# QV_BENCH_ROUNDS (3) rounds; QV_BENCH_VIDEO_SECONDS (300). Build the
# release preset first:
#   cmake --preset release && cmake --build --preset release -j 4 --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
. "$root/bench/media/video_clip.sh"
bench_workspace quorvanta "${1:-}" "${2:-}"
. "$root/bench/media/floor_runs.sh"
rounds=${QV_BENCH_ROUNDS:-3}
seconds=${QV_BENCH_VIDEO_SECONDS:-300}
# Not `start` and `end`: bench/timing.sh keeps its clock readings in those.
cut_start=$((seconds / 2 - 15))
cut_end=$((cut_start + 30))

make_video_clip "$seconds" 250 clip.mkv

# Seconds of one run of a command, its output removed first.
timed() {
  out=$1
  shift
  rm -f "$out"
  best_seconds 1 "$@"
}

listings_at_once() {
  for option in -version -encoders -decoders -muxers -demuxers -protocols -filters; do
    env -i LC_ALL=C "$ffmpeg_program" -hide_banner "$option" >/dev/null 2>&1 &
  done
  wait
}

# The output checks every video tool owes: header probe, measure, sound.
output_checks() {
  ffmpeg_header_probe -f matroska -i "file:$1" &&
    # shellcheck disable=SC2086
    ffmpeg $job_args -loglevel info -f matroska -i "file:$1" -filter_complex \
      '[0:V:0]split[stream][first];[first]select=eq(n\,0),showinfo=checksum=0,nullsink' -map '[stream]' \
      -fps_mode passthrough -progress pipe:1 -f null - >/dev/null 2>&1 &&
    # shellcheck disable=SC2086
    ffmpeg $job_args -loglevel info -f matroska -i "file:$1" -filter_complex '[0:a:0]ashowinfo[stream]' \
      -map '[stream]' -progress pipe:1 -f null - >/dev/null 2>&1
}

peer_trim_command() {
  ffmpeg -nostdin -loglevel error -y -ss $((cut_start - 10)) -i clip.mkv -ss 10 -t $((cut_end - cut_start)) \
    -map 0:v:0 -map 0:a:0 -c:v libx264 -preset medium -crf 23 -c:a aac -b:a 160k -ac 2 "$1"
}

ours_trim() {
  timed "clip trimmed.mkv" "$ours" run tool.video.trim clip.mkv --param "range={\"start\":$cut_start,\"end\":$cut_end}"
}
peer_trim() { timed peer-trimmed.mkv peer_trim_command peer-trimmed.mkv; }
trim_floor_work() {
  listings_at_once && ffmpeg_test_encode libx264 -preset medium -crf 23 -pix_fmt yuv420p &&
    ffmpeg_header_probe -f matroska -i file:clip.mkv &&
    # shellcheck disable=SC2086
    ffmpeg $job_args -loglevel info -f matroska -i file:clip.mkv -filter_complex \
      '[0:V:0]split[stream][first];[first]select=eq(n\,0),showinfo=checksum=0,nullsink' -map '[stream]' \
      -fps_mode passthrough -progress pipe:1 -f null - >/dev/null 2>&1 &&
    # shellcheck disable=SC2086
    ffmpeg $job_args -loglevel info -f matroska -i file:clip.mkv -filter_complex '[0:a:0]ashowinfo[stream]' \
      -map '[stream]' -progress pipe:1 -f null - >/dev/null 2>&1 &&
    peer_trim_command floor-trimmed.mkv && output_checks floor-trimmed.mkv
}
trim_floor() { timed floor-trimmed.mkv trim_floor_work; }

ours_remux() { timed clip.mp4 "$ours" convert clip.mkv --to mp4; }
peer_remux() { timed peer.mp4 ffmpeg -nostdin -loglevel error -y -i clip.mkv -map 0 -c copy -movflags +faststart peer.mp4; }
remux_floor_work() {
  listings_at_once && ffmpeg_header_probe -f matroska -i file:clip.mkv &&
    # shellcheck disable=SC2086
    ffmpeg $job_args -loglevel error -f matroska -i file:clip.mkv -map 0:V:0 -map '0:a:0?' -map_metadata 0 \
      -map_chapters 0 -c:v copy -c:a copy -movflags +faststart -f mp4 -fs 274877906944 -progress pipe:1 -y \
      file:floor.mp4 >/dev/null 2>&1 &&
    ffmpeg_header_probe $mov_args -i file:floor.mp4 &&
    # shellcheck disable=SC2086
    ffmpeg $job_args -loglevel error $mov_args -i file:floor.mp4 -map 0 -c:v copy -c:a copy -f null - >/dev/null 2>&1
}
remux_floor() { timed floor.mp4 remux_floor_work; }

echo "trim 30 s and remux of a ${seconds}-second 1920x1080 MKV ($(du -h clip.mkv | cut -f1)), $rounds interleaved rounds"
printf '%-40s %20s %20s  %s\n' case ours other "other / ours"
compare "trim 30 s vs ffmpeg" ours_trim peer_trim
compare "trim 30 s vs its floor" ours_trim trim_floor
compare "remux vs ffmpeg -c copy" ours_remux peer_remux
compare "remux vs its floor" ours_remux remux_floor
