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
ours=${1:-$root/build/release/bin/quorvanta}
[ -x "$ours" ] || { echo "missing $ours (build the release preset)" >&2; exit 1; }
ours=$(realpath "$ours")
if [ $# -ge 2 ]; then
  work=$2
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/qv-audio-tools-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"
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

by_hand_normalize() {
  target='loudnorm=I=-16:LRA=11:TP=-1'
  report=$(ffmpeg -nostdin -hide_banner -i talk.flac -af "$target:print_format=json" -f null - 2>&1 | sed -n '/^{/,/^}/p')
  value() { echo "$report" | sed -n "s/.*\"$1\" : \"\\([^\"]*\\)\".*/\\1/p"; }
  ffmpeg -nostdin -hide_banner -loglevel error -y -i talk.flac \
    -af "$target:measured_I=$(value input_i):measured_LRA=$(value input_lra):measured_TP=$(value input_tp):measured_thresh=$(value input_thresh):offset=$(value target_offset):linear=true" \
    -c:a flac -compression_level 5 -ar 44100 by-hand-normalized.flac
}

ours_norm=$(best_seconds_fresh "$runs" "talk normalized.flac" "$ours" run tool.audio.normalize_loudness talk.flac)
peer_norm=$(best_seconds_fresh "$runs" by-hand-normalized.flac by_hand_normalize)

rm -f "talk compressed.m4a"
"$ours" run tool.audio.compress talk.flac > compress.out
bitrate=$(ffprobe -v error -select_streams a:0 -show_entries stream=bit_rate -of default=nw=1:nk=1 "talk compressed.m4a")
ours_comp=$(best_seconds_fresh "$runs" "talk compressed.m4a" "$ours" run tool.audio.compress talk.flac)
peer_comp=$(best_seconds_fresh "$runs" peer.m4a ffmpeg -nostdin -loglevel error -y -i talk.flac -c:a aac -b:a "$bitrate" -ar 44100 peer.m4a)

echo "audio tools, $minutes-minute 44.1 kHz stereo FLAC ($(du -h talk.flac | cut -f1))"
printf '%-34s %9s %9s %6s\n' case quorvanta ffmpeg ratio
printf '%-34s %9s %9s %6s\n' "normalize_loudness (two-pass)" "$ours_norm" "$peer_norm" "$(ratio "$ours_norm" "$peer_norm")"
printf '%-34s %9s %9s %6s\n' "compress to half (aac $bitrate b/s)" "$ours_comp" "$peer_comp" "$(ratio "$ours_comp" "$peer_comp")"
