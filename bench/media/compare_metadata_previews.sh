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
# Ratio = ffmpeg's time / ours; on the floor lines, the floor / ours (the work
# the edit's checks require, done alone by plain ffmpeg). Each case runs
# QV_BENCH_RUNS times (default 2), interleaved (bench/timing.sh): medians,
# ranges and peaks.
#
#   bench/media/compare_metadata_previews.sh [quorvanta] [preview_bench] [work folder]
#
# Build the release preset first:
#   cmake --preset release && cmake --build --preset release -j 4 --target quorvanta preview_bench
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench=${2:-$root/build/release/bin/preview_bench}
[ -x "$bench" ] || { echo "missing $bench (build the release preset)" >&2; exit 1; }
bench=$(realpath "$bench")
bench_workspace quorvanta "${1:-}" "${3:-$(mktemp -d "${TMPDIR:-/tmp}/qv-metadata-bench.XXXXXX")}"
[ -n "${3:-}" ] || trap 'rm -rf "$work"' EXIT
runs=${QV_BENCH_RUNS:-2}
make() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

. "$root/bench/media/floor_runs.sh"
mkdir -p exports
# The floors' runs, each started by the bench as one command (with
# floor_runs.sh's functions; sourcing it rewrites its 24 KiB probe input).
cat > peers.sh <<PEERS
registry_floor_dir='$registry_floor_dir'
. '$root/bench/media/floor_runs.sh'
PEERS
cat >> peers.sh <<'PEERS'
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
PEERS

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

rounds=$runs
edit='set={"title":"x"}'
bench_case flac_ours "$ours" run tool.audio.edit_metadata long.flac --param "$edit"
bench_before flac_ours rm -f "long edited.flac"
bench_case flac_peer ffmpeg -nostdin -loglevel error -y -i long.flac -map 0 -c copy -metadata title=x out/peer.flac
# exiftool writes no FLAC: its runs fail and the row says so.
bench_case flac_exif exiftool -q -title=x -o out/exif.flac long.flac
# The FLAC edit's floor, the work the edit owes done alone by plain ffmpeg in
# its order, with the arguments ours runs: the registry build's FFmpeg probe
# and test encodes, the source's tag export (which also reads every packet),
# its integrity decode (one thread), the copy, then the copy's tag export and
# integrity decode.
bench_case flac_floor sh -c '. ./peers.sh && flac_floor'
bench_case mp4_ours "$ours" run tool.video.edit_metadata big.mp4 --param "$edit"
bench_before mp4_ours rm -f "big edited.mp4"
bench_case mp4_peer ffmpeg -nostdin -loglevel error -y -i big.mp4 -map 0 -c copy -metadata title=x out/peer.mp4
bench_case mp4_exif exiftool -q -title=x -o out/exif.mp4 big.mp4
# The MP4 edit's floor, the same way: the registry build's probe and test
# encodes, the source's tag export, the copy, the copy's tag export and its
# header probe (one frame decoded).
bench_case mp4_floor sh -c '. ./peers.sh && mp4_floor'
# The preview service's own figures: the whole call less the inspection.
figure='$1 == "call" { c = $2 } $1 == "inspection" { s = $2 } END { print c - s }'
bench_reported frame_ours sh -c "'$bench' frame big.mp4 100 640 | awk '$figure'"
bench_case frame_peer ffmpeg -nostdin -loglevel error -ss 100 -i big.mp4 -frames:v 1 -vf scale=640:360 \
  -pix_fmt rgba -f rawvideo -y /dev/null
bench_reported wave_ours sh -c "'$bench' waveform two-hours.wav 4096 | awk '$figure'"
bench_case wave_peer ffmpeg -nostdin -loglevel error -i two-hours.wav -map 0:a:0 -vn -ac 1 -ar 2221 \
  -c:a pcm_f32le -f f32le -y /dev/null
bench_rounds
rm -f "long edited.flac" "big edited.mp4" peer.flac peer.mp4

echo "metadata and previews: FLAC 1 h ($(du -h long.flac | cut -f1)), MP4 1080p ($(du -h big.mp4 | cut -f1)), WAV 2 h ($(du -h two-hours.wav | cut -f1))"
bench_header
bench_row "title edit, FLAC 1 h vs ffmpeg" flac_ours flac_peer
bench_row "title edit, FLAC 1 h vs exiftool" flac_ours flac_exif
bench_row "title edit, MP4 ~480 MB vs ffmpeg" mp4_ours mp4_peer
bench_row "title edit, MP4 ~480 MB vs exiftool" mp4_ours mp4_exif
bench_row "  FLAC floor (probes, exports, 2 decodes)" flac_ours flac_floor
bench_row "  MP4 floor (probes, exports, copy)" mp4_ours mp4_floor
bench_row "preview frame 1080p -> 640x360" frame_ours frame_peer
bench_row "waveform 2 h WAV, 4096 buckets" wave_ours wave_peer
