#!/bin/sh
# HEIC, AVIF and QR reading through the built quorvanta against Debian's own
# tools, on a photo-like 12 megapixel picture (4032 x 3024, grain so that
# nothing compresses away):
#   HEIC -> JPEG        heif-convert -q 90 (libheif's decode, libjpeg's encode)
#   JPEG -> HEIC        heif-enc -q 80 (our quality 0.8)
#   AVIF -> PNG         avifdec
#   QR in the photo     zbarimg (zbar-tools)
# The cases run $rounds times (default 5), interleaved (bench/timing.sh): the
# median wall times, their ranges and the median peak resident memories.
# Ratio = the peer's time / ours (above 1 means we are faster).
#
#   bench/imaging/compare_heic.sh [build bin folder] [work folder]
#
# Build the release preset first: cmake --preset release &&
# cmake --build --preset release -j 4 --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace quorvanta "${1:+$1/quorvanta}" "${2:-}"

. "$root/bench/imagetools/photo.sh"
[ -f photo.jpg ] || grainy_jpeg photo.jpg 4032 3024 6 5
[ -f photo.png ] || vips copy photo.jpg photo.png
[ -f photo.heic ] || heif-enc -q 80 photo.png -o photo.heic >/dev/null
[ -f photo.avif ] || avifenc -j 4 photo.png photo.avif >/dev/null
if [ ! -f code.jpg ]; then
  qrencode -s 12 -o qr.png 'https://example.org/bench?code=4032x3024'
  convert photo.jpg \( qr.png -background white -rotate 10 \) -gravity center -composite -quality 90 code.jpg
fi

# The QR tool hands its text to the clipboard: a private X server for it.
Xvfb :97 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY=:97
sleep 1

bench_case heic_jpeg_peer heif-convert -q 90 photo.heic out/p.jpg
bench_case heic_jpeg_ours "$ours" convert photo.heic --to jpg --out-dir out
bench_case jpeg_heic_peer heif-enc -q 80 photo.jpg -o out/p.heic
bench_case jpeg_heic_ours "$ours" convert photo.jpg --to heic --out-dir out
bench_case avif_png_peer avifdec photo.avif out/p.png
bench_case avif_png_ours "$ours" convert photo.avif --to png --out-dir out
bench_case qr_peer zbarimg -q code.jpg
bench_case qr_ours "$ours" run tool.image.decode_qr code.jpg
bench_rounds
bench_header
bench_row "HEIC -> JPEG vs heif-convert" heic_jpeg_ours heic_jpeg_peer
bench_row "JPEG -> HEIC vs heif-enc" jpeg_heic_ours jpeg_heic_peer
bench_row "AVIF -> PNG vs avifdec" avif_png_ours avif_png_peer
bench_row "QR reading vs zbarimg" qr_ours qr_peer
