#!/bin/sh
# Conversion of a wide-gamut photo to sRGB, ours beside vips, in one run with
# interleaved repeats: the photo-like 24 megapixel picture of photo.sh
# (6000 x 4000) carried into Adobe RGB (compatibleWithAdobeRGB1998.icc) with
# the profile embedded.
#   - ours: imagetools_colour_bench, the time of convert_image_colors alone
#     (decoding is not timed): 8-bit RGBA in place, relative colorimetric,
#     16 KiB steps on the job's one thread;
#   - vips: `vips icc_transform wide.v out.v srgb --embedded --intent
#     relative` on vips's own uncompressed format (wall time of the command,
#     all cores); and `vips copy wide.v out.v`, the same reading and writing
#     without the transform, so that its net conversion time can be read off;
#   - vips on one thread (VIPS_CONCURRENCY=1), the same command.
# Each row gives the medians and the ranges of $runs interleaved runs (default
# 5, bench/timing.sh) and the per-round ratio vips / ours (above 1 means we
# are faster); then megapixels per second.
#
#   bench/imagetools/compare_colour.sh [path to quorvanta's bin folder] [work folder]
#
# Build the release preset first: cmake --preset release &&
# cmake --build --preset release -j 4 --target imagetools_colour_bench
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace imagetools_colour_bench "${1:+$1/imagetools_colour_bench}" "${2:-}"
bench=$ours
profile=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc
[ -f "$profile" ] || { echo "missing $profile (apt-get install -y icc-profiles-free)" >&2; exit 1; }
runs=${runs:-5}

. "$root/bench/imagetools/photo.sh"
if [ ! -f wide.png ]; then
  grainy_photo srgb.v 6000 4000 10 3
  vips icc_transform srgb.v wide.v "$profile" --input-profile srgb --intent relative
  vips copy wide.v wide.png
  rm -f srgb.v
fi

bench_reported ours sh -c "'$bench' wide.png | cut -d' ' -f1"
bench_case vips vips icc_transform wide.v out/out.v srgb --embedded --intent relative
bench_case copy vips copy wide.v out/out.v
bench_case vips1 env VIPS_CONCURRENCY=1 vips icc_transform wide.v out/out.v srgb --embedded --intent relative
rounds=$runs
bench_rounds

bench_header
bench_row "vips icc_transform (all cores)" ours vips
bench_row "vips copy (its reading and writing)" ours copy
bench_row "vips icc_transform (VIPS_CONCURRENCY=1)" ours vips1
mp=24
o=$(bench_median ours) v=$(bench_median vips) c=$(bench_median copy) v1=$(bench_median vips1)
printf 'MP/s: ours %.1f, vips %.1f, vips on one thread %.1f\n' \
  "$(echo "$mp / $o" | bc -l)" "$(echo "$mp / $v" | bc -l)" "$(echo "$mp / $v1" | bc -l)"
printf 'ratio vips / ours net of its copy %.2f\n' "$(echo "($v - $c) / $o" | bc -l)"
