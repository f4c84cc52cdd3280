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
bench_workspace quorvanta "${1:-}" "${2:-$(mktemp -d "${TMPDIR:-/tmp}/qv-audio-edits-bench.XXXXXX")}"
[ -n "${2:-}" ] || trap 'rm -rf "$work"' EXIT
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

# The peer's runs, each started by the bench as one command.
export enables seconds
cat > peers.sh <<'PEERS'
by_hand_bleep() {
  ffmpeg -nostdin -hide_banner -loglevel error -y -i talk.wav \
    -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=$seconds" \
    -filter_complex "[0]volume=0:enable='$enables'[m];[1]volume=0.1778,volume=0:enable='not($enables)',aformat=channel_layouts=stereo[t];[m][t]amix=inputs=2:normalize=0:duration=first" \
    -c:a pcm_s16le by-hand-bleeped.wav
}
staging_decode() { ffmpeg -nostdin -hide_banner -loglevel error -y -i talk.wav -c:a pcm_s16le -f s16le staged.pcm; }
PEERS

rate=44100
start=300
end=$((seconds - 300))
rounds=$runs
bench_case bleep_ours "$ours" run tool.audio.bleep talk.wav --param "times=[$times]"
bench_before bleep_ours rm -f "talk bleeped.wav"
bench_case bleep_peer sh -c '. ./peers.sh && by_hand_bleep'
bench_case stage sh -c '. ./peers.sh && staging_decode'
bench_case trim_ours "$ours" run tool.audio.trim talk.flac --param "range={\"start\":$start,\"end\":$end}"
bench_before trim_ours rm -f "talk trimmed.flac"
bench_case trim_peer ffmpeg -nostdin -loglevel error -y -i talk.flac -map 0:a:0 \
  -af "atrim=start_sample=$((start * rate)):end_sample=$((end * rate)),asetpts=PTS-STARTPTS" -c:a flac \
  -compression_level 5 -ar $rate out/peer-trimmed.flac
bench_rounds
rm -f staged.pcm

echo "audio edits, $minutes-minute recordings: 48 kHz stereo WAV ($(du -h talk.wav | cut -f1)), 44.1 kHz stereo FLAC ($(du -h talk.flac | cut -f1))"
bench_header
bench_row "bleep, 5 passages (WAV) vs ffmpeg" bleep_ours bleep_peer
bench_row "  its staging decode alone (plain ffmpeg)" bleep_ours stage
bench_row "trim ${start}s to ${end}s (FLAC) vs ffmpeg" trim_ours trim_peer
