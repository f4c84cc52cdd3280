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
#   bench/documents/compare_images_word.sh [build folder] [work folder]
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
ours_copy=$(best_seconds_fresh 3 photo.docx "$quorvanta" run convert.jpg.docx photo.jpg)
peer_copy=$(best_seconds_fresh 3 peer.docx pandoc -f markdown -t docx photo.md -o peer.docx)
ours_turn=$(best_seconds_fresh 3 turned.docx "$quorvanta" run convert.jpg.docx turned.jpg)
peer_turn=$(best_seconds_fresh 3 peer-turned.docx pandoc -f markdown -t docx turned.md -o peer-turned.docx)
[ -f pixels.ppm ] || djpeg turned.jpg > pixels.ppm
encode_turn=$(best_seconds_fresh 3 cjpeg.jpg sh -c 'cjpeg -quality 95 -sample 1x1 pixels.ppm > cjpeg.jpg')
cjpeg_turn=$(best_seconds_fresh 3 cjpeg.jpg sh -c 'djpeg turned.jpg | cjpeg -quality 95 -sample 1x1 > cjpeg.jpg')
megapixels=$(( $(identify -format '%w * %h' photo.jpg) / 1000000 ))
printf '%-44s %9s %9s %10s\n' "work" "ours (s)" "peer (s)" "peer/ours"
printf '%-44s %9s %9s %10s\n' "${megapixels} MP JPEG kept (pandoc)" "$ours_copy" "$peer_copy" \
  "$(ratio "$peer_copy" "$ours_copy")"
printf '%-44s %9s %9s %10s\n' "${megapixels} MP JPEG turned, re-encoded (pandoc)" "$ours_turn" "$peer_turn" \
  "$(ratio "$peer_turn" "$ours_turn")"
printf '%-44s %9s %9s %10s\n' "${megapixels} MP JPEG turned, re-encoded (cjpeg)" "$ours_turn" "$encode_turn" \
  "$(ratio "$encode_turn" "$ours_turn")"
printf '%-44s %9s %9s %10s\n' "${megapixels} MP JPEG turned, re-encoded (djpeg|cjpeg)" "$ours_turn" "$cjpeg_turn" \
  "$(ratio "$cjpeg_turn" "$ours_turn")"
