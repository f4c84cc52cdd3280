#!/bin/sh
# The text core side by side with the tools a user would otherwise pick, in
# one run, each peer's time as a ratio to ours (above 1: we are faster):
#   - decoding 16 MiB of UTF-16LE text with CR LF line ends, against
#     iconv -f UTF-16 -t UTF-8 piped through tr -d '\r';
#   - a 10,000-cue SRT read and written as WebVTT, against ffmpeg -i in.srt out.vtt;
#   - cues made from about 4 MiB of prose and written as SRT (no peer does this).
#
#   bench/textconv/compare_text.sh [build folder] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
ours=$(realpath "$build/bin/textconv_bench")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"

[ -f utf16.txt ] || "$ours" generate-utf16 utf16.txt
[ -f cues.srt ] || "$ours" generate-srt cues.srt
[ -f prose.txt ] || "$ours" generate-prose prose.txt

. "$root/bench/timing.sh"
seconds() { best_seconds 5 "$@"; }
# ratio here is peer time over ours: the arguments come as (ours, peer).
ratio_peer() { ratio "$2" "$1"; }

# One run of each first, so both sides start with the files in the page cache.
"$ours" decode utf16.txt ours-decoded.txt >/dev/null
iconv -f UTF-16 -t UTF-8 utf16.txt | tr -d '\r' > peer-decoded.txt
cmp -s ours-decoded.txt peer-decoded.txt || echo "note: decoded texts differ" >&2

ours_decode=$(seconds "$ours" decode utf16.txt ours-decoded.txt)
peer_decode=$(seconds sh -c "iconv -f UTF-16 -t UTF-8 utf16.txt | tr -d '\r' > peer-decoded.txt")

ours_subs=$(seconds "$ours" srt-to-vtt cues.srt ours.vtt)
peer_subs=$(seconds ffmpeg -v error -y -i cues.srt peer.vtt)

ours_cues=$(seconds "$ours" cues prose.txt prose.srt)

printf '%-38s %10s %10s %8s\n' "work" "ours (s)" "peer (s)" "peer/ours"
printf '%-38s %10s %10s %8s\n' "decode 16 MiB UTF-16LE (iconv | tr)" "$ours_decode" "$peer_decode" "$(ratio_peer "$ours_decode" "$peer_decode")"
printf '%-38s %10s %10s %8s\n' "10,000-cue SRT to WebVTT (ffmpeg)" "$ours_subs" "$peer_subs" "$(ratio_peer "$ours_subs" "$peer_subs")"
printf '%-38s %10s %10s %8s\n' "cues from $(($(stat -c %s prose.txt) / 1024)) KiB of prose" "$ours_cues" "-" "-"
