#!/bin/sh
# The text core side by side with the tools a user would otherwise pick, in
# one run, each peer's time as a ratio to ours (above 1: we are faster):
#   - decoding 16 MiB of UTF-16LE text with CR LF line ends, against
#     iconv -f UTF-16 -t UTF-8 piped through tr -d '\r';
#   - a 10,000-cue SRT read and written as WebVTT, against ffmpeg -i in.srt out.vtt;
#   - cues made from about 4 MiB of prose and written as SRT (no peer does this).
# Interleaved rounds, medians and ranges (bench/timing.sh).
#
#   bench/textconv/compare_text.sh [build folder] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace textconv_bench "${1:+$1/bin/textconv_bench}" "${2:-}"

[ -f utf16.txt ] || "$ours" generate-utf16 utf16.txt
[ -f cues.srt ] || "$ours" generate-srt cues.srt
[ -f prose.txt ] || "$ours" generate-prose prose.txt

# One run of each first, so both sides start with the files in the page cache.
"$ours" decode utf16.txt ours-decoded.txt >/dev/null
iconv -f UTF-16 -t UTF-8 utf16.txt | tr -d '\r' > peer-decoded.txt
cmp -s ours-decoded.txt peer-decoded.txt || echo "note: decoded texts differ" >&2

bench_case decode_ours "$ours" decode utf16.txt out/decoded.txt
bench_case decode_peer sh -c "iconv -f UTF-16 -t UTF-8 utf16.txt | tr -d '\r' > out/decoded.txt"
bench_case subs_ours "$ours" srt-to-vtt cues.srt out/ours.vtt
bench_case subs_peer ffmpeg -v error -y -i cues.srt out/peer.vtt
bench_case cues_ours "$ours" cues prose.txt out/prose.srt
bench_rounds
bench_header
bench_row "decode 16 MiB UTF-16LE (iconv | tr)" decode_ours decode_peer
bench_row "10,000-cue SRT to WebVTT (ffmpeg)" subs_ours subs_peer
bench_row "cues from $(($(stat -c %s prose.txt) / 1024)) KiB of prose" cues_ours -
