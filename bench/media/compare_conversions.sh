#!/bin/sh
# Media conversions through `quorvanta convert` beside plain ffmpeg with the
# same encoder settings, in one run, on generated recordings:
#   - convert.flac.mp3 of a 60-minute stereo recording (pink noise under a
#     tremolo with a drifting tone, like a noisy talk) against
#     `ffmpeg -i in.flac -c:a libmp3lame -q:a 2 out.mp3`;
#   - convert.wav.m4a of the same recording against `-c:a aac -b:a 192k`;
#   - convert.webm.mp4 of a 720p VP9/Opus clip with motion and sensor-like
#     grain against
#     `-vf crop=...,format=yuv420p -c:v libx264 -preset medium -crf 23 -c:a aac -b:a 192k`;
#   - convert.mkv.mp4 (a remux) of a 1080p H.264/AAC clip against `-c copy`,
#     and against its floor: the work the command owes (the registry build's
#     FFmpeg probe and test encodes, both header probes, the copy and the
#     output's read-through) done alone by plain ffmpeg;
#   - `quorvanta engines` (the FFmpeg probe and the H.264/HEVC test encodes)
#     against the seven capability listings run by hand one after another
#     and the two test encodes (bench/media/floor_runs.sh).
# Ratio = ffmpeg's time / ours (above 1 means we are faster). Our time includes
# the FFmpeg probe and test encodes of the command's start, the source measure
# or header probe, and the re-read of the output before it is published (a
# re-encoded video is decoded completely once more). Each case runs QV_BENCH_RUNS times (default 2),
# interleaved (bench/timing.sh): medians, ranges and peaks.
#
#   bench/media/compare_conversions.sh [path to quorvanta] [work folder]
#
# Sizes: QV_BENCH_AUDIO_MINUTES (60), QV_BENCH_VIDEO_SECONDS (60),
# QV_BENCH_REMUX_SECONDS (300). QV_BENCH_CASES picks cases among
# "mp3 m4a mp4 remux engines" (default all). The work folder is removed
# afterwards unless given.
# Build the release preset first: cmake --preset release && cmake --build --preset release -j 4 --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace quorvanta "${1:-}" "${2:-$(mktemp -d "${TMPDIR:-/tmp}/qv-media-bench.XXXXXX")}"
[ -n "${2:-}" ] || trap 'rm -rf "$work"' EXIT
. "$root/bench/media/floor_runs.sh"
runs=${QV_BENCH_RUNS:-2}
minutes=${QV_BENCH_AUDIO_MINUTES:-60}
video_seconds=${QV_BENCH_VIDEO_SECONDS:-60}
remux_seconds=${QV_BENCH_REMUX_SECONDS:-300}
cases=${QV_BENCH_CASES:-mp3 m4a mp4 remux engines}
wanted() { case " $cases " in *" $1 "*) return 0 ;; esac; return 1; }
make() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

seconds=$((minutes * 60))
if { wanted mp3 || wanted m4a; } && [ ! -f talk.flac ]; then
  make -f lavfi -i "anoisesrc=color=pink:amplitude=0.25:sample_rate=44100:duration=$seconds" \
       -f lavfi -i "sine=frequency=180:sample_rate=44100:duration=$seconds" \
       -filter_complex "[0]tremolo=f=2.5:d=0.7[n];[1]vibrato=f=0.2:d=0.5,volume=0.3[t];[n][t]amix=inputs=2,aformat=channel_layouts=stereo" \
       -c:a flac talk.flac
  make -i talk.flac -c:a pcm_s16le talk.wav
fi
if wanted mp4 && [ ! -f clip.webm ]; then
  make -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=$video_seconds,noise=alls=10:allf=t" \
       -f lavfi -i "anoisesrc=color=pink:amplitude=0.2:duration=$video_seconds" \
       -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 4M -c:a libopus -b:a 96k clip.webm
fi
if wanted remux && [ ! -f remux.mkv ]; then
  make -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$remux_seconds" \
       -f lavfi -i "sine=frequency=440:duration=$remux_seconds" \
       -c:v libx264 -preset ultrafast -crf 28 -pix_fmt yuv420p -c:a aac -b:a 128k remux.mkv
fi

# The floors' runs, each started by the bench as one command (with
# floor_runs.sh's functions; sourcing it rewrites its 24 KiB probe input).
cat > peers.sh <<PEERS
registry_floor_dir='$registry_floor_dir'
. '$root/bench/media/floor_runs.sh'
PEERS
cat >> peers.sh <<'PEERS'
# The remux's floor, the work the command owes done alone by plain ffmpeg
# in its order: the registry build's seven listings one after another and
# the two encoder test encodes, the source's header probe (one frame
# decoded), the copy, the output's header probe and its read-through, each
# with the arguments ours runs it with.
remux_work() {
  rm -f peer.mp4
  ffmpeg_header_probe -f matroska -i file:remux.mkv &&
    ffmpeg $job_args -loglevel error -f matroska -i file:remux.mkv -map 0:V:0 -map '0:a:0?' -map_metadata 0 \
      -map_chapters 0 -c:v copy -c:a copy -movflags +faststart -f mp4 -fs 274877906944 -progress pipe:1 -y \
      file:peer.mp4 >/dev/null &&
    ffmpeg_header_probe $mov_args -i file:peer.mp4 &&
    ffmpeg $job_args -loglevel error $mov_args -i file:peer.mp4 -map 0 -c:v copy -c:a copy -f null -
}
remux_floor() { registry_floor && remux_work; }
PEERS
floor_case() { bench_case "$1" sh -c ". ./peers.sh && $2"; }
peer() { name=$1; shift; bench_case "$name" ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

rounds=$runs
if wanted mp3; then
  bench_case mp3_ours "$ours" convert talk.flac --to mp3 --out-dir out
  peer mp3_peer -i talk.flac -c:a libmp3lame -q:a 2 out/peer.mp3
fi
if wanted m4a; then
  bench_case m4a_ours "$ours" convert talk.wav --to m4a --out-dir out
  peer m4a_peer -i talk.wav -c:a aac -b:a 192k out/peer.m4a
fi
if wanted mp4; then
  bench_case mp4_ours "$ours" convert clip.webm --to mp4 --out-dir out
  peer mp4_peer -i clip.webm -map 0:V:0 -map '0:a:0?' -vf 'crop=trunc(iw/2)*2:trunc(ih/2)*2,format=yuv420p' \
    -c:v libx264 -preset medium -crf 23 -pix_fmt yuv420p -c:a aac -b:a 192k -movflags +faststart out/peer.mp4
fi
if wanted remux; then
  bench_case remux_ours "$ours" convert remux.mkv --to mp4 --out-dir out
  peer remux_peer -i remux.mkv -map 0 -c copy -movflags +faststart out/peer.mp4
  floor_case listings ffmpeg_listings_in_turn
  floor_case encodes ffmpeg_test_encodes
  floor_case remux_work remux_work
  floor_case remux_floor remux_floor
fi
if wanted engines; then
  bench_case engines_ours "$ours" engines
  floor_case engines_floor registry_floor
fi
bench_rounds
rm -f peer.mp4

bench_header
if wanted mp3; then bench_row "convert.flac.mp3 (${minutes} min)" mp3_ours mp3_peer; fi
if wanted m4a; then bench_row "convert.wav.m4a (${minutes} min)" m4a_ours m4a_peer; fi
if wanted mp4; then bench_row "convert.webm.mp4 (720p, ${video_seconds} s)" mp4_ours mp4_peer; fi
if wanted remux; then
  bench_row "convert.mkv.mp4 remux (1080p, ${remux_seconds} s)" remux_ours remux_peer
  bench_row "  floor's part: listings in turn" listings -
  bench_row "  floor's part: test encodes" encodes -
  bench_row "  floor's part: probes + copy + read-through" remux_work -
  bench_row "  floor (all of it)" remux_ours remux_floor
fi
if wanted engines; then bench_row "quorvanta engines vs its floor" engines_ours engines_floor; fi
