#!/bin/sh
# Fit to canvas through `quorvanta recipe square-photo` beside the peers a
# user would pick, in one run, on the photo-like 24 megapixel JPEG of
# compare_crop.sh (6000 x 4000, quality 90):
#   - ours: fill to 1080 x 1080 around the centre with Lanczos-3, JPEG at
#     quality 90 searched down to 70 under 1,900,000 bytes, metadata dropped;
#   - vips: `vips thumbnail ... 1080 --height 1080 --crop centre` then
#     `jpegoptim --size=1900k`;
#   - ImageMagick: `-resize 1080x1080^ -gravity center -extent 1080x1080
#     -define jpeg:extent=1900kb`;
#   - the Lanczos resampler alone: `tool.image.fit` with fit "inside" to
#     1920 px, PNG-free JPEG output, beside `vips resize --kernel lanczos3`.
# The cases run $rounds times (default 5), interleaved (bench/timing.sh), so
# that a load on the machine falls on all of them alike; each row gives the
# median wall time and its range, and the median peak resident memory. Ratio = the
# peer's median / ours (above 1 means we are faster). Our time includes the
# fsync of the output and its read-back validation before publication.
#
#   bench/imagetools/compare_fit.sh [path to quorvanta] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release -j 4 --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
command -v jpegoptim >/dev/null || { echo "missing jpegoptim (apt-get install -y jpegoptim)" >&2; exit 1; }
bench_workspace quorvanta "${1:-}" "${2:-}"

. "$root/bench/imagetools/photo.sh"
without_media_tools
[ -f p24.jpg ] || grainy_jpeg p24.jpg 6000 4000 10 3

cp p24.jpg in.jpg
bench_case square_ours sh -c "'$ours' recipe square-photo in.jpg --out-dir out && ls out | grep -q square"
bench_case square_vips sh -c "vips thumbnail in.jpg out/v.jpg 1080 --height 1080 --crop centre && jpegoptim -q --size=1900k out/v.jpg"
bench_case square_magick convert in.jpg -resize '1080x1080^' -gravity center -extent 1080x1080 \
  -define jpeg:extent=1900kb out/m.jpg
bench_case inside_ours "$ours" run tool.image.fit --param fit=inside --param width=1920 --param height=1920 \
  --param quality=95 --param quality_min=95 in.jpg --out-dir out
bench_case inside_vips vips resize in.jpg 'out/v.jpg[Q=95]' 0.32 --kernel lanczos3

bench_rounds
bench_header
bench_row "24MP square-photo recipe vs vips" square_ours square_vips
bench_row "24MP square-photo recipe vs magick" square_ours square_magick
bench_row "24MP Lanczos-3 to 1920 px vs vips" inside_ours inside_vips
