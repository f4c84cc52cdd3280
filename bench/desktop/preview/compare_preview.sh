#!/bin/sh
# The editor source preview beside vipsthumbnail and ImageMagick: a
# 24-megapixel JPEG and a 16,384 × 2,048 PNG (the largest that fits the preview's
# working-set budget of 1 GiB at 19 bytes a pixel), each shrunk to 2,048 px on the
# longer side. Best of 5 whole runs each; vips writes its native .v and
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

if [ ! -f photo.jpg ]; then
  vips perlin p.v 6000 4000 --cell-size 300
  vips linear p.v p8.v 100 128 --uchar
  vips bandjoin "p8.v p8.v p8.v" p3.v
  vips copy p3.v "photo.jpg[Q=90]"
  rm -f p.v p8.v p3.v
fi
if [ ! -f wide.png ]; then
  vips perlin w.v 16384 2048 --cell-size 500
  vips linear w.v w8.v 100 128 --uchar
  vips bandjoin "w8.v w8.v w8.v" w3.v
  vips copy w3.v "wide.png[compression=6]"
  rm -f w.v w8.v w3.v
fi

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
  t_ours=$(best_seconds 5 "$ours" "$image")
  t_vips=$(best_seconds 5 vipsthumbnail "$image" -s 2048 -o thumb.v)
  t_magick=$(best_seconds 5 convert "$image" -thumbnail 2048x2048 thumb.ppm)
  echo "$image ours=${t_ours}s vipsthumbnail=${t_vips}s convert=${t_magick}s" \
       "ours/vips=$(ratio "$t_ours" "$t_vips") ours/convert=$(ratio "$t_ours" "$t_magick")"
done
