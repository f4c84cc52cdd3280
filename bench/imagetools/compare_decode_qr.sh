#!/bin/sh
# QR reading of a photo without a code: read and decode the photo, average it
# down to the analysis frame (at most 4032 x 3024 pixels' worth) and look for
# codes there. Timed on the photo-like 24
# megapixel JPEG (6000 x 4000, quality 90, frame 4276 x 2851) through
# imagetools_decode_qr_bench beside `vips resize` of the same JPEG to the same
# frame (linear kernel, written to a .v file so every pixel is computed).
# The cases run $rounds times (default 5), interleaved (bench/timing.sh): the
# median wall times, their ranges and the median peak resident memories.
# Ratio = the peer's time / ours (above 1 means we are faster).
#
#   bench/imagetools/compare_decode_qr.sh [build bin folder] [work folder]
#
# Build the release preset first: cmake --preset release &&
# cmake --build --preset release -j 4 --target imagetools_decode_qr_bench
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace imagetools_decode_qr_bench "${1:+$1/imagetools_decode_qr_bench}" "${2:-}"

. "$root/bench/imagetools/photo.sh"
[ -f p24.jpg ] || grainy_jpeg p24.jpg 6000 4000 10 3

bench_case ours "$ours" p24.jpg
bench_case vips vips resize p24.jpg out/f.v 0.71275 --kernel linear
bench_rounds
bench_header
bench_row "24MP QR frame vs vips resize" ours vips
