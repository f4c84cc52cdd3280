#!/bin/sh
# Media metadata editing and the editors' previews beside plain ffmpeg (and
# exiftool) at equal settings, in one run:
#   - a title edit through `quorvanta run tool.audio.edit_metadata` of a
#     one-hour 44.1 kHz stereo FLAC and `tool.video.edit_metadata` of a
#     110 s 1080p MP4 of ~480 MB (the metadata operations' 512 MiB input
#     bound refuses larger files at planning), against `ffmpeg -map 0 -c copy -metadata title=x`
#     (ours also exports the tags twice, measures every stream's duration on
#     input and output, checks the audio integrity and re-reads the copy);
#     `exiftool -title=x -o` is timed beside them where it can write the type;
#   - one 1080p preview frame fitted to 640 px against
#     `ffmpeg -ss … -frames:v 1` scaled to 640x360 raw RGBA, and the
#     waveform of a two-hour WAV against `ffmpeg -ac 1 -ar 2221 -f f32le`;
#     both through bench/media/preview_bench (the service has no command),
#     its source inspection excluded.
# Ratio = our time / ffmpeg's; on the floor lines, ours / the floor (the work
# the edit's checks require, done alone by plain ffmpeg). Each case runs QV_BENCH_RUNS times (default
# 2); the best wall time is kept.
#
#   bench/media/compare_metadata_previews.sh [quorvanta] [preview_bench] [work folder]
#
# Build the release preset first:
#   cmake --preset release && cmake --build --preset release -j 4 --target quorvanta preview_bench
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
ours=${1:-$root/build/release/bin/quorvanta}
bench=${2:-$root/build/release/bin/preview_bench}
for program in "$ours" "$bench"; do
  [ -x "$program" ] || { echo "missing $program (build the release preset)" >&2; exit 1; }
done
ours=$(realpath "$ours")
bench=$(realpath "$bench")
if [ $# -ge 3 ]; then
  work=$3
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/qv-metadata-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"
runs=${QV_BENCH_RUNS:-2}
make() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

. "$root/bench/media/floor_runs.sh"
mkdir -p exports
# The tag export: the stream and global tags as ffmetadata, and every packet
# listed (the streams' lengths).
tag_export() {  # demuxer options, then the file
  ffmpeg $job_args -loglevel info "$@" -map 0 -c copy -t 0 -fflags +bitexact -f ffmetadata -y file:exports/streams.txt \
    -map 0:0 -c copy -map_metadata -1 -map_metadata:s:0 0:g -t 0 -fflags +bitexact -f ffmetadata -y \
    file:exports/global.txt -map '0:V?' -map '0:a?' -c copy -avoid_negative_ts disabled -flush_packets 0 \
    -f framecrc pipe:1 >/dev/null 2>&1
}
integrity_decode() {  # the FLAC file
  ffmpeg -hide_banner -nostdin -loglevel info -protocol_whitelist file,pipe -max_alloc 1073741824 \
    -max_pixels 134217728 -threads 1 -filter_threads 1 -xerror -f flac -i "file:$1" -map 0:a:0 -vn -c:a pcm_s16le \
    -threads 1 -progress pipe:1 -f null - >/dev/null 2>&1
}
flac_floor() {
  rm -f peer.flac
  registry_floor && tag_export -f flac -i file:long.flac && integrity_decode long.flac &&
    ffmpeg $job_args -loglevel error -f flac -i file:long.flac -map 0 -c copy -fflags +bitexact -flags:a +bitexact \
      -flags:v +bitexact -map_metadata 0 -metadata title=x -fs 536870912 -f flac -y file:peer.flac &&
    tag_export -f flac -i file:peer.flac && integrity_decode peer.flac
}
mp4_floor() {
  rm -f peer.mp4
  registry_floor && tag_export $mov_args -i file:big.mp4 &&
    ffmpeg $job_args -loglevel error $mov_args -i file:big.mp4 -map 0 -c copy -fflags +bitexact -flags:a +bitexact \
      -flags:v +bitexact -map_metadata 0 -metadata title=x -movflags use_metadata_tags -metadata major_brand= \
      -metadata minor_version= -metadata compatible_brands= -fs 536870912 -f mp4 -y file:peer.mp4 &&
    tag_export $mov_args -i file:peer.mp4 && ffmpeg_header_probe $mov_args -i file:peer.mp4
}

[ -f long.flac ] || make -f lavfi -i "anoisesrc=color=pink:amplitude=0.3:sample_rate=44100:duration=3600" \
  -ac 2 -c:a flac -metadata title=Old long.flac
if [ ! -f big.mp4 ]; then
  make -f lavfi -i "testsrc2=s=1920x1080:r=25:d=30" -f lavfi -i "sine=d=30" -c:v libx264 -preset ultrafast \
    -b:v 60M -maxrate 60M -bufsize 60M -pix_fmt yuv420p -c:a aac -shortest part.mp4
  make -stream_loop 3 -i part.mp4 -t 110 -map 0 -c copy -metadata title=Old big.mp4
  rm -f part.mp4
fi
[ -f two-hours.wav ] || make -f lavfi -i "anoisesrc=color=pink:amplitude=0.3:sample_rate=44100:duration=7200" \
  -ac 1 -c:a pcm_s16le two-hours.wav

ours_flac=$(best_seconds_fresh "$runs" "long edited.flac" "$ours" run tool.audio.edit_metadata long.flac --param 'set={"title":"x"}')
peer_flac=$(best_seconds_fresh "$runs" peer.flac ffmpeg -nostdin -loglevel error -y -i long.flac -map 0 -c copy -metadata title=x peer.flac)
# exiftool writes no FLAC; its run is timed only where it succeeds.
exif_flac=$( (best_seconds_fresh "$runs" exif.flac exiftool -q -title=x -o exif.flac long.flac) 2>/dev/null || echo n/a)
# The FLAC edit's floor, the work the edit owes done alone by plain ffmpeg in
# its order, with the arguments ours runs: the registry build's FFmpeg probe
# and test encodes, the source's tag export (which also reads every packet),
# its integrity decode (one thread), the copy, then the copy's tag export and
# integrity decode.
floor_flac=$(best_seconds "$runs" flac_floor)
rm -f "long edited.flac" peer.flac exif.flac
ours_mp4=$(best_seconds_fresh "$runs" "big edited.mp4" "$ours" run tool.video.edit_metadata big.mp4 --param 'set={"title":"x"}')
peer_mp4=$(best_seconds_fresh "$runs" peer.mp4 ffmpeg -nostdin -loglevel error -y -i big.mp4 -map 0 -c copy -metadata title=x peer.mp4)
exif_mp4=$(best_seconds_fresh "$runs" exif.mp4 exiftool -q -title=x -o exif.mp4 big.mp4)
# The MP4 edit's floor, the same way: the registry build's probe and test
# encodes, the source's tag export, the copy, the copy's tag export and its
# header probe (one frame decoded).
floor_mp4=$(best_seconds "$runs" mp4_floor)
rm -f "big edited.mp4" peer.mp4 exif.mp4

# The preview service's own figures: inspection and the whole call.
best_figure() {
  field=$1
  shift
  best=
  i=0
  while [ "$i" -lt "$runs" ]; do
    i=$((i + 1))
    out=$("$bench" "$@")
    t=$(echo "$out" | awk '$1 == "call" { c = $2 } $1 == "inspection" { s = $2 } END { print c - s }')
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
ours_frame=$(best_figure call frame big.mp4 100 640)
peer_frame=$(best_seconds "$runs" ffmpeg -nostdin -loglevel error -ss 100 -i big.mp4 -frames:v 1 -vf scale=640:360 \
  -pix_fmt rgba -f rawvideo -y /dev/null)
ours_wave=$(best_figure call waveform two-hours.wav 4096)
peer_wave=$(best_seconds "$runs" ffmpeg -nostdin -loglevel error -i two-hours.wav -map 0:a:0 -vn -ac 1 -ar 2221 \
  -c:a pcm_f32le -f f32le -y /dev/null)

echo "metadata and previews: FLAC 1 h ($(du -h long.flac | cut -f1)), MP4 1080p ($(du -h big.mp4 | cut -f1)), WAV 2 h ($(du -h two-hours.wav | cut -f1))"
printf '%-36s %9s %9s %6s %9s\n' case quorvanta ffmpeg ratio exiftool
printf '%-36s %9s %9s %6s %9s\n' "title edit, FLAC 1 h" "$ours_flac" "$peer_flac" "$(ratio "$ours_flac" "$peer_flac")" "$exif_flac"
printf '%-36s %9s %9s %6s %9s\n' "title edit, MP4 ~480 MB" "$ours_mp4" "$peer_mp4" "$(ratio "$ours_mp4" "$peer_mp4")" "$exif_mp4"
printf '%-36s %9s %9s %6s\n' "  FLAC floor (probes, exports, 2 decodes)" "$ours_flac" "$floor_flac" "$(ratio "$ours_flac" "$floor_flac")"
printf '%-36s %9s %9s %6s\n' "  MP4 floor (probes, exports, copy)" "$ours_mp4" "$floor_mp4" "$(ratio "$ours_mp4" "$floor_mp4")"
printf '%-36s %9s %9s %6s\n' "preview frame 1080p -> 640x360" "$ours_frame" "$peer_frame" "$(ratio "$ours_frame" "$peer_frame")"
printf '%-36s %9s %9s %6s\n' "waveform 2 h WAV, 4096 buckets" "$ours_wave" "$peer_wave" "$(ratio "$ours_wave" "$peer_wave")"
