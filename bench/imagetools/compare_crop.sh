#!/bin/sh
# Crop through `quorvanta run tool.image.crop` beside the peers a user would
# pick, in one run, on a photo-like 24 megapixel JPEG (an ImageMagick plasma
# enlarged to 6000 x 4000 with sensor-like grain, saved at quality 90):
#   - a 16:9 cut of 6000 x 3375 scaled to 1920 x 1080 with Lanczos-3, saved
#     as JPEG at quality 95;
#   - vips: `vips crop` into a .v file, then `vips resize --kernel lanczos3`;
#   - ImageMagick: `-crop ... -filter Lanczos -resize 1920x1080 -quality 95`;
#   - a plain cut without scaling (1600 x 900) beside `vips crop`.
# The cases run $rounds times (default 5), interleaved (bench/timing.sh); each
# row gives the median wall time, its range and the median peak resident
# memory. Ratio = the peer's time / ours (above 1 means we
# are faster), as in bench/raster. Our time includes the fsync of the output and its read-back
# validation before publication.
#
#   bench/imagetools/compare_crop.sh [path to quorvanta] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release -j 4 --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace quorvanta "${1:-}" "${2:-}"
# Keep the command line's FFmpeg discovery out of the timings.

. "$root/bench/imagetools/photo.sh"
without_media_tools
[ -f p24.jpg ] || grainy_jpeg p24.jpg 6000 4000 10 3

cp p24.jpg in.jpg
bench_case scaled_ours sh -c "'$ours' run tool.image.crop \
  --param 'rect={\"x\":0,\"y\":312,\"width\":6000,\"height\":3375}' --param aspect=wide --param width=1920 in.jpg \
  --out-dir out && ls out | grep -q cropped"
bench_case scaled_vips sh -c "vips crop in.jpg out/c.v 0 312 6000 3375 && vips resize out/c.v 'out/v.jpg[Q=95]' 0.32 --kernel lanczos3"
bench_case scaled_magick convert in.jpg -crop 6000x3375+0+312 +repage -filter Lanczos -resize 1920x1080 -quality 95 out/m.jpg
bench_case cut_ours sh -c "'$ours' run tool.image.crop --param 'rect={\"x\":100,\"y\":50,\"width\":1600,\"height\":900}' \
  in.jpg --out-dir out"
bench_case cut_vips vips crop in.jpg 'out/v.jpg[Q=95]' 100 50 1600 900

bench_rounds
bench_header
bench_row "24MP crop 16:9 -> 1920 px vs vips" scaled_ours scaled_vips
bench_row "24MP crop 16:9 -> 1920 px vs magick" scaled_ours scaled_magick
bench_row "24MP cut 1600x900 vs vips" cut_ours cut_vips
