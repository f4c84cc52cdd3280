#!/bin/sh
# A 24-megapixel photo into Word through quorvanta, the package's re-read
# check included, side by side with its peers in one run:
#   - copy path (a plain upright JPEG, embedded byte for byte) against pandoc
#     making a DOCX from a one-line Markdown that embeds the same picture;
#   - re-encode path (the same JPEG with EXIF orientation 6, turned upright
#     and encoded again at quality 95) against pandoc and against
#     `cjpeg -quality 95 -sample 1x1` on the same pixels (full-resolution
#     chroma, as our encoder keeps it from quality 90 on), decoded beforehand
#     by djpeg, and with that decoding in a pipe.
#
#   RUNS=5 bench/documents/compare_images_word.sh [build folder] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
quorvanta=$(realpath "$build/bin/quorvanta")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"

# A photo-like 6000 x 4000 picture (fractal plasma, blurred a little so it
# compresses like a camera picture), without metadata.
if [ ! -f photo.jpg ]; then
  convert -size 6000x4000 -seed 24 plasma:fractal -blur 0x1.2 -strip -quality 92 photo.jpg
fi
if [ ! -f turned.jpg ]; then
  cp photo.jpg turned.jpg
  exiftool -q -overwrite_original -Orientation=6 -n turned.jpg
fi
printf '![photo](photo.jpg)\n' > photo.md
printf '![photo](turned.jpg)\n' > turned.md

. "$root/bench/timing.sh"
[ -f pixels.ppm ] || djpeg turned.jpg > pixels.ppm
# One timed run each; `compare` interleaves ours and the peer round by round.
ours_copy() { best_seconds_fresh 1 photo.docx "$quorvanta" run convert.jpg.docx photo.jpg; }
pandoc_copy() { best_seconds_fresh 1 peer.docx pandoc -f markdown -t docx photo.md -o peer.docx; }
ours_turn() { best_seconds_fresh 1 turned.docx "$quorvanta" run convert.jpg.docx turned.jpg; }
pandoc_turn() { best_seconds_fresh 1 peer-turned.docx pandoc -f markdown -t docx turned.md -o peer-turned.docx; }
cjpeg_turn() { best_seconds_fresh 1 cjpeg.jpg sh -c 'cjpeg -quality 95 -sample 1x1 pixels.ppm > cjpeg.jpg'; }
pipe_turn() { best_seconds_fresh 1 cjpeg.jpg sh -c 'djpeg turned.jpg | cjpeg -quality 95 -sample 1x1 > cjpeg.jpg'; }
megapixels=$(( $(identify -format '%w * %h' photo.jpg) / 1000000 ))
rounds=${RUNS:-5}
echo "seconds and peer/ours: median (min-max) of $rounds interleaved rounds"
printf '%-40s %20s %20s  %s\n' "work" "ours" "peer" "peer/ours"
compare "${megapixels} MP JPEG kept (pandoc)" ours_copy pandoc_copy
compare "${megapixels} MP JPEG turned (pandoc)" ours_turn pandoc_turn
compare "${megapixels} MP JPEG turned (cjpeg)" ours_turn cjpeg_turn
compare "${megapixels} MP JPEG turned (djpeg|cjpeg)" ours_turn pipe_turn
# Peak memory of one run each (maximum resident set size).
peak() { rm -f "$1"; shift; /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }
echo "peak memory, KiB: kept $(peak photo.docx "$quorvanta" run convert.jpg.docx photo.jpg)," \
  "turned $(peak turned.docx "$quorvanta" run convert.jpg.docx turned.jpg)," \
  "cjpeg $(peak cjpeg.jpg sh -c 'cjpeg -quality 95 -sample 1x1 pixels.ppm > cjpeg.jpg')"
rm -f photo.docx peer.docx turned.docx peer-turned.docx cjpeg.jpg
