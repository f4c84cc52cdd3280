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
# Each row gives the median and the range of $runs interleaved runs (default
# 5), in seconds and megapixels per second; ratio = vips / ours (above 1
# means we are faster).
#
#   bench/imagetools/compare_colour.sh [path to quorvanta's bin folder] [work folder]
#
# Build the release preset first: cmake --preset release &&
# cmake --build --preset release -j 4 --target imagetools_colour_bench
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$root/build/release/bin}
work=${2:-$(mktemp -d)}
bench=$(realpath "$bin/imagetools_colour_bench")
[ -x "$bench" ] || { echo "missing $bench (build the release preset)" >&2; exit 1; }
profile=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc
[ -f "$profile" ] || { echo "missing $profile (apt-get install -y icc-profiles-free)" >&2; exit 1; }
runs=${runs:-5}
cd "$work"

. "$root/bench/imagetools/photo.sh"
if [ ! -f wide.png ]; then
  grainy_photo srgb.v 6000 4000 10 3
  vips icc_transform srgb.v wide.v "$profile" --input-profile srgb --intent relative
  vips copy wide.v wide.png
  rm -f srgb.v
fi

now() { date +%s.%N; }
seconds() { start=$(now); "$@" >/dev/null; echo "$(now) - $start" | bc; }
median_range() { sort -n | awk '{v[NR] = $1} END {printf "%.3f %.3f %.3f\n", v[int((NR + 1) / 2)], v[1], v[NR]}'; }

: > ours.t; : > vips.t; : > copy.t; : > vips1.t
i=0
while [ "$i" -lt "$runs" ]; do
  i=$((i + 1))
  "$bench" wide.png | cut -d' ' -f1 >> ours.t
  rm -f out.v; seconds vips icc_transform wide.v out.v srgb --embedded --intent relative >> vips.t
  rm -f out.v; seconds vips copy wide.v out.v >> copy.t
  rm -f out.v; VIPS_CONCURRENCY=1 seconds vips icc_transform wide.v out.v srgb --embedded --intent relative >> vips1.t
done
rm -f out.v

mp=24
printf '%-44s %-22s %8s\n' case "median s (min-max)" "MP/s"
show() {
  set -- "$1" $(median_range < "$2")
  printf '%-44s %-22s %8.1f\n' "$1" "$2 ($3-$4)" "$(echo "$mp / $2" | bc -l)"
}
show "ours: convert_image_colors (one thread)" ours.t
show "vips icc_transform (all cores)" vips.t
show "vips copy (its reading and writing)" copy.t
show "vips icc_transform (VIPS_CONCURRENCY=1)" vips1.t
o=$(median_range < ours.t | cut -d' ' -f1)
v=$(median_range < vips.t | cut -d' ' -f1)
c=$(median_range < copy.t | cut -d' ' -f1)
v1=$(median_range < vips1.t | cut -d' ' -f1)
printf 'ratio vips / ours: whole command %.2f, net of its copy %.2f, one thread %.2f\n' \
  "$(echo "$v / $o" | bc -l)" "$(echo "($v - $c) / $o" | bc -l)" "$(echo "$v1 / $o" | bc -l)"
