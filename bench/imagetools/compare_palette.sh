#!/bin/sh
# The palette tool through `quorvanta run` beside the peers a user would
# pick, in one run:
#   - the colour card of the photo-like 24 megapixel JPEG of compare_crop.sh
#     (6000 x 4000, quality 90: decode, six colours, the fitted photo, a PNG
#     card) beside ImageMagick `-resize 256x256 -colors 6 -unique-colors`
#     (its palette only; for reference);
#   - the card's rasterisation: a six-colour card without photo written as
#     PNG by us (from a 64 x 64 source, so the run is the card) beside
#     `rsvg-convert` of the same card's SVG to PNG.
# The cases run $rounds times (default 5), interleaved (bench/timing.sh); each
# row gives the median wall time, its range and the median peak resident
# memory. Ratio = the peer's time / ours (above 1 means we
# are faster).
#
#   bench/imagetools/compare_palette.sh [path to quorvanta] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release -j 4 --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace quorvanta "${1:-}" "${2:-}"

. "$root/bench/imagetools/photo.sh"
[ -f p24.jpg ] || grainy_jpeg p24.jpg 6000 4000 10 3
convert -size 64x64 plasma:fractal -seed 5 small.png
colours="#1D2533, #5E6B7D, #C81E1E, #1EA03C, #1428C8, #F0DC28"
rm -f "small colors.svg"
"$ours" run tool.image.palette --param format=svg --param include_photo=false --param "colors=$colours" small.png >/dev/null
mv "small colors.svg" card.svg

runs=5

bench_case card_ours "$ours" run tool.image.palette p24.jpg --out-dir out
bench_case card_magick convert p24.jpg -resize 256x256 -colors 6 -unique-colors out/m.png
bench_case raster_ours "$ours" run tool.image.palette --param include_photo=false --param "colors=$colours" small.png --out-dir out
bench_case raster_rsvg rsvg-convert card.svg -o out/r.png

bench_rounds
bench_header
bench_row "24MP colour card vs magick" card_ours card_magick
bench_row "card rasterisation vs rsvg" raster_ours raster_rsvg
