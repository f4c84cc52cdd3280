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
. "$root/bench/timing.sh"
bench_workspace quorvanta "${1:+$1/bin/quorvanta}" "${2:-}"
quorvanta=$ours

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

[ -f pixels.ppm ] || djpeg turned.jpg > pixels.ppm
megapixels=$(( $(identify -format '%w * %h' photo.jpg) / 1000000 ))
rounds=${RUNS:-5}
bench_case copy_ours "$quorvanta" run convert.jpg.docx photo.jpg
bench_before copy_ours rm -f photo.docx
bench_case copy_pandoc pandoc -f markdown -t docx photo.md -o out/peer.docx
bench_case turn_ours "$quorvanta" run convert.jpg.docx turned.jpg
bench_before turn_ours rm -f turned.docx
bench_case turn_pandoc pandoc -f markdown -t docx turned.md -o out/peer-turned.docx
bench_case turn_cjpeg sh -c 'cjpeg -quality 95 -sample 1x1 pixels.ppm > out/cjpeg.jpg'
bench_case turn_pipe sh -c 'djpeg turned.jpg | cjpeg -quality 95 -sample 1x1 > out/cjpeg.jpg'
bench_rounds
rm -f photo.docx turned.docx
bench_header
bench_row "${megapixels} MP JPEG kept (pandoc)" copy_ours copy_pandoc
bench_row "${megapixels} MP JPEG turned (pandoc)" turn_ours turn_pandoc
bench_row "${megapixels} MP JPEG turned (cjpeg)" turn_ours turn_cjpeg
bench_row "${megapixels} MP JPEG turned (djpeg|cjpeg)" turn_ours turn_pipe
