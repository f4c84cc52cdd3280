#!/bin/sh
# Bleep and trim through `quorvanta run` beside plain ffmpeg at equal
# settings, in one run, on generated speech-like recordings (pink noise under
# a syllable-rate tremolo with a drifting voice tone):
#   - tool.audio.bleep of a 48 kHz stereo s16 WAV, five one-second passages,
#     against one ffmpeg command that mutes the same passages and mixes in a
#     1 kHz sine over them. Ours decodes the PCM once, stages it privately,
#     re-encodes it and decodes the result twice more before publishing it.
#     The share of the staging decode is timed separately (the same decode to
#     a file by plain ffmpeg).
#   - tool.audio.trim of a 44.1 kHz stereo FLAC (minute 5 to the end minus
#     five minutes) against `ffmpeg -af atrim=start_sample=…:end_sample=…`.
#     Ours also counts the output's samples before publishing it.
# Ratio = our time / ffmpeg's. Each case runs QV_BENCH_RUNS times (default 2);
# the best wall time is kept.
#
#   bench/media/compare_audio_edits.sh [path to quorvanta] [work folder]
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
  work=$(mktemp -d "${TMPDIR:-/tmp}/qv-audio-edits-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"
runs=${QV_BENCH_RUNS:-2}
minutes=${QV_BENCH_AUDIO_MINUTES:-60}
seconds=$((minutes * 60))
make() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

voice() {
  rate=$1
  shift
  make -f lavfi -i "anoisesrc=color=pink:amplitude=0.25:sample_rate=$rate:duration=$seconds" \
       -f lavfi -i "sine=frequency=180:sample_rate=$rate:duration=$seconds" \
       -filter_complex "[0]tremolo=f=4:d=0.8[n];[1]vibrato=f=3:d=0.6,tremolo=f=2.5:d=0.9,volume=0.4[t];[n][t]amix=inputs=2,aformat=channel_layouts=stereo" \
       "$@"
}
[ -f talk.wav ] || voice 48000 -c:a pcm_s16le talk.wav
[ -f talk.flac ] || voice 44100 -c:a flac talk.flac

# Five passages spread over the recording.
times=""
enables=""
for k in 1 2 3 4 5; do
  start=$((seconds * k / 6))
  times="$times${times:+,}$start,$((start + 1))"
  enables="$enables${enables:++}between(t,$start,$((start + 1)))"
done

by_hand_bleep() {
  ffmpeg -nostdin -hide_banner -loglevel error -y -i talk.wav \
    -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=$seconds" \
    -filter_complex "[0]volume=0:enable='$enables'[m];[1]volume=0.1778,volume=0:enable='not($enables)',aformat=channel_layouts=stereo[t];[m][t]amix=inputs=2:normalize=0:duration=first" \
    -c:a pcm_s16le by-hand-bleeped.wav
}
staging_decode() { ffmpeg -nostdin -hide_banner -loglevel error -y -i talk.wav -c:a pcm_s16le -f s16le staged.pcm; }

ours_bleep=$(best_seconds_fresh "$runs" "talk bleeped.wav" "$ours" run tool.audio.bleep talk.wav --param "times=[$times]")
peer_bleep=$(best_seconds_fresh "$runs" by-hand-bleeped.wav by_hand_bleep)
stage=$(best_seconds_fresh "$runs" staged.pcm staging_decode)
rm -f staged.pcm

rate=44100
start=300
end=$((seconds - 300))
ours_trim=$(best_seconds_fresh "$runs" "talk trimmed.flac" "$ours" run tool.audio.trim talk.flac \
  --param "range={\"start\":$start,\"end\":$end}")
peer_trim=$(best_seconds_fresh "$runs" peer-trimmed.flac ffmpeg -nostdin -loglevel error -y -i talk.flac -map 0:a:0 \
  -af "atrim=start_sample=$((start * rate)):end_sample=$((end * rate)),asetpts=PTS-STARTPTS" -c:a flac \
  -compression_level 5 -ar $rate peer-trimmed.flac)

echo "audio edits, $minutes-minute recordings: 48 kHz stereo WAV ($(du -h talk.wav | cut -f1)), 44.1 kHz stereo FLAC ($(du -h talk.flac | cut -f1))"
printf '%-40s %9s %9s %6s\n' case quorvanta ffmpeg ratio
printf '%-40s %9s %9s %6s\n' "bleep, 5 passages (WAV)" "$ours_bleep" "$peer_bleep" "$(ratio "$ours_bleep" "$peer_bleep")"
printf '%-40s %9s %9s %6s\n' "  its staging decode alone (plain ffmpeg)" "$stage" "" "$(ratio "$stage" "$ours_bleep")"
printf '%-40s %9s %9s %6s\n' "trim ${start}s to ${end}s (FLAC)" "$ours_trim" "$peer_trim" "$(ratio "$ours_trim" "$peer_trim")"
