#!/bin/sh
# The editor source preview beside vipsthumbnail and ImageMagick: a
# 24-megapixel JPEG and a 16,384 × 2,048 PNG (the largest that fits the preview's
# working-set budget of 1 GiB at 19 bytes a pixel), each shrunk to 2,048 px on the
# longer side. Interleaved rounds of whole runs (bench/timing.sh,
# default 5); vips writes its native .v and
# ImageMagick a PPM, the cheapest outputs each has.
#
#   bench/desktop/preview/compare_preview.sh [path to editor_preview_bench] [work folder]
#
# Build the release preset for numbers users see:
#   cmake --preset release && cmake --build --preset release --target editor_preview_bench
set -eu

root=$(cd "$(dirname "$0")/../../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace editor_preview_bench "$@"
. "$root/bench/imagetools/photo.sh"

[ -f photo.jpg ] || perlin_picture "photo.jpg[Q=90]" 6000 4000 300
[ -f wide.png ] || perlin_picture "wide.png[compression=6]" 16384 2048 500

# ImageMagick's stock policy stops at 16,000 px a side; this run's own
# policy lets it read the wide PNG.
mkdir -p magick
cat > magick/policy.xml <<'POLICY'
<policymap>
  <policy domain="resource" name="width" value="32KP"/>
  <policy domain="resource" name="height" value="32KP"/>
  <policy domain="resource" name="area" value="1GP"/>
  <policy domain="resource" name="memory" value="2GiB"/>
  <policy domain="resource" name="disk" value="4GiB"/>
</policymap>
POLICY
export MAGICK_CONFIGURE_PATH="$work/magick"

for image in photo.jpg wide.png; do
  bench_case "ours_$image" "$ours" "$image"
  bench_case "vips_$image" vipsthumbnail "$image" -s 2048 -o out/thumb.v
  bench_case "magick_$image" convert "$image" -thumbnail 2048x2048 out/thumb.ppm
done
bench_rounds
bench_header
for image in photo.jpg wide.png; do
  bench_row "$image vs vipsthumbnail" "ours_$image" "vips_$image"
  bench_row "$image vs convert -thumbnail" "ours_$image" "magick_$image"
done
