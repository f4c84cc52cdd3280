#!/bin/sh
# Audio tools through `quorvanta run` beside plain ffmpeg at equal settings,
# in one run, on a generated recording (pink noise under a tremolo with a
# drifting tone, 44.1 kHz stereo FLAC):
#   - tool.audio.normalize_loudness (I=-16, LRA=11, TP=-1) against a two-pass
#     loudnorm by hand: a measuring pass with print_format=json, then the
#     encode with the measured values and linear=true. Ours also re-measures
#     the result and decodes it once more before publishing it.
#   - tool.audio.compress to half the size against one
#     `ffmpeg -i in.flac -c:a aac -b:a <the bitrate we chose> out.m4a`.
# Ratio = our time / ffmpeg's. Each case runs QV_BENCH_RUNS times (default 2);
# the best wall time is kept.
#
#   bench/media/compare_audio_tools.sh [path to quorvanta] [work folder]
#
# Size: QV_BENCH_AUDIO_MINUTES (60). The work folder is removed afterwards
# unless given. Build the release preset first:
#   cmake --preset release && cmake --build --preset release -j 4 --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace quorvanta "${1:-}" "${2:-$(mktemp -d "${TMPDIR:-/tmp}/qv-audio-tools-bench.XXXXXX")}"
[ -n "${2:-}" ] || trap 'rm -rf "$work"' EXIT
runs=${QV_BENCH_RUNS:-2}
minutes=${QV_BENCH_AUDIO_MINUTES:-60}
seconds=$((minutes * 60))
make() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

if [ ! -f talk.flac ]; then
  make -f lavfi -i "anoisesrc=color=pink:amplitude=0.25:sample_rate=44100:duration=$seconds" \
       -f lavfi -i "sine=frequency=180:sample_rate=44100:duration=$seconds" \
       -filter_complex "[0]tremolo=f=2.5:d=0.7[n];[1]vibrato=f=0.2:d=0.5,volume=0.3[t];[n][t]amix=inputs=2,aformat=channel_layouts=stereo" \
       -c:a flac talk.flac
fi

# The peer's two passes, run by the bench as one command.
cat > peers.sh <<'PEERS'
by_hand_normalize() {
  target='loudnorm=I=-16:LRA=11:TP=-1'
  report=$(ffmpeg -nostdin -hide_banner -i talk.flac -af "$target:print_format=json" -f null - 2>&1 | sed -n '/^{/,/^}/p')
  value() { echo "$report" | sed -n "s/.*\"$1\" : \"\\([^\"]*\\)\".*/\\1/p"; }
  ffmpeg -nostdin -hide_banner -loglevel error -y -i talk.flac \
    -af "$target:measured_I=$(value input_i):measured_LRA=$(value input_lra):measured_TP=$(value input_tp):measured_thresh=$(value input_thresh):offset=$(value target_offset):linear=true" \
    -c:a flac -compression_level 5 -ar 44100 by-hand-normalized.flac
}
PEERS

rm -f "talk compressed.m4a"
"$ours" run tool.audio.compress talk.flac > compress.out
bitrate=$(ffprobe -v error -select_streams a:0 -show_entries stream=bit_rate -of default=nw=1:nk=1 "talk compressed.m4a")
rm -f "talk compressed.m4a"

rounds=$runs
bench_case norm_ours "$ours" run tool.audio.normalize_loudness talk.flac
bench_before norm_ours rm -f "talk normalized.flac"
bench_case norm_peer sh -c '. ./peers.sh && by_hand_normalize'
bench_case comp_ours "$ours" run tool.audio.compress talk.flac
bench_before comp_ours rm -f "talk compressed.m4a"
bench_case comp_peer ffmpeg -nostdin -loglevel error -y -i talk.flac -c:a aac -b:a "$bitrate" -ar 44100 out/peer.m4a
bench_rounds

echo "audio tools, $minutes-minute 44.1 kHz stereo FLAC ($(du -h talk.flac | cut -f1))"
bench_header
bench_row "normalize_loudness (two-pass) vs ffmpeg" norm_ours norm_peer
bench_row "compress to half (aac $bitrate b/s) vs ffmpeg" comp_ours comp_peer
