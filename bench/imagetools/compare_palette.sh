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
# Each case runs five times; the best wall time and its peak resident memory
# (GNU time's %M) are kept. Ratio = the peer's time / ours (above 1 means we
# are faster).
#
#   bench/imagetools/compare_palette.sh [path to quorvanta] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release -j 4 --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
ours=${1:-$root/build/release/bin/quorvanta}
work=${2:-$(mktemp -d)}
[ -x "$ours" ] || { echo "missing $ours (build the release preset)" >&2; exit 1; }
ours=$(realpath "$ours")
cd "$work"

. "$root/bench/imagetools/photo.sh"
[ -f p24.jpg ] || grainy_jpeg p24.jpg 6000 4000 10 3
convert -size 64x64 plasma:fractal -seed 5 small.png
colours="#1D2533, #5E6B7D, #C81E1E, #1EA03C, #1428C8, #F0DC28"
rm -f "small colors.svg"
"$ours" run tool.image.palette --param format=svg --param include_photo=false --param "colors=$colours" small.png >/dev/null
mv "small colors.svg" card.svg

. "$root/bench/imagetools/timing.sh"
runs=5

header
card_ours=$(best "$ours" run tool.image.palette p24.jpg --out-dir out)
card_magick=$(best convert p24.jpg -resize 256x256 -colors 6 -unique-colors out/m.png)
row "24MP colour card" "$card_ours" magick "$card_magick"
raster_ours=$(best "$ours" run tool.image.palette --param include_photo=false --param "colors=$colours" small.png --out-dir out)
raster_rsvg=$(best rsvg-convert card.svg -o out/r.png)
row "card rasterisation" "$raster_ours" rsvg "$raster_rsvg"
