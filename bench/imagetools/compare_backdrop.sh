#!/bin/sh
# Add background through `quorvanta run tool.image.add_background` beside the
# peers at equal settings, in one run, on photo-like pictures:
#   - composition: a 24 megapixel photo (6000 x 4000 JPEG, quality 90) with
#     spacing 200 and shadow 100 over a 6400 x 4400 picture background at
#     blur 100, saved as JPEG quality 95. Our blur sigmas: background
#     0.02 x 6400 = 128, shadow 0.03 x 6000 = 180, the shadow 30 % black and
#     90 pixels down.
#       vips: gaussblur 128 of the background, gaussblur 180 of the photo's
#       silhouette moved 90 down, the black shadow and the photo composited
#       over it (`vips composite2`, `vips insert`), JPEG Q 95;
#       ImageMagick, for reference (one run): `-blur 0x128`, a `-blur 0x180`
#       shadow layer and `-composite`.
#   - preview: the editor's preview of a 1600 x 1200 photo with spacing 100
#     and the same shadow and blur over an 1800 x 1400 picture (a 2.5
#     megapixel canvas, under the preview's 3 megapixel limit), through
#     imagetools_backdrop_preview_bench (both PNGs decoded, then
#     preview_backdrop), beside `vips gaussblur` of the same PNG background
#     at the same sigma (0.02 x 1800 = 36).
# The cases run $rounds times (default 5), interleaved (bench/timing.sh); each
# row gives the median wall time, its range and the median peak resident
# memory. Ratio = the peer's time / ours (above 1 means we
# are faster). Our time includes decoding, the fsync of the output and its
# read-back validation before publication.
#
#   bench/imagetools/compare_backdrop.sh [path to quorvanta] [work folder]
#
# Build the release preset first: cmake --preset release &&
# cmake --build --preset release -j 4 --target quorvanta imagetools_backdrop_preview_bench
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
ours=${1:-$root/build/release/bin/quorvanta}
work=${2:-$(mktemp -d)}
[ -x "$ours" ] || { echo "missing $ours (build the release preset)" >&2; exit 1; }
ours=$(realpath "$ours")
preview=$(dirname "$ours")/imagetools_backdrop_preview_bench
cd "$work"

. "$root/bench/imagetools/photo.sh"
without_media_tools
[ -f p24.jpg ] || grainy_jpeg p24.jpg 6000 4000 10 3
[ -f bg.jpg ] || grainy_jpeg bg.jpg 6400 4400 10 7
[ -f p3.png ] || { grainy_photo p3.v 1600 1200 10 5 && vips copy p3.v p3.png && rm -f p3.v; }
[ -f b3.png ] || { grainy_photo b3.v 1800 1400 10 9 && vips copy b3.v b3.png && rm -f b3.v; }


bench_case compose_ours "$ours" run tool.image.add_background --out-dir out --param mode=image --param "image=$work/bg.jpg" \
  --param blur=100 --param shadow=100 --param spacing=200 p24.jpg
# vips: blurred background; the silhouette (the photo's opaque rectangle)
# blurred and moved down; black at 30 % of it over the background; the photo.
bench_case compose_vips sh -c "vips gaussblur bg.jpg out/bgb.v 128 && \
  vips black out/s0.v 6000 4000 && vips linear out/s0.v out/s1.v 0 255 --uchar && \
  vips embed out/s1.v out/s2.v 200 290 6400 4400 && vips gaussblur out/s2.v out/s3.v 180 && \
  vips linear out/s3.v out/sa.v 0.3 0 --uchar && vips black out/k.v 6400 4400 --bands 3 && \
  vips bandjoin 'out/k.v out/sa.v' out/sj.v && vips copy out/sj.v out/shadow.v --interpretation srgb && \
  vips composite2 out/bgb.v out/shadow.v out/c.v over && \
  vips flatten out/c.v out/cf.v && vips insert out/cf.v p24.jpg out/i.v 200 200 && \
  vips copy out/i.v 'out/v.jpg[Q=95]'"
bench_case compose_magick sh -c "convert bg.jpg -blur 0x128 \
  \\( -size 6400x4400 xc:none -fill 'rgba(0,0,0,0.3)' -draw 'rectangle 200,290 6199,4289' \
     -channel A -blur 0x180 +channel \\) -composite \
  p24.jpg -geometry +200+200 -composite -quality 95 out/m.jpg"

previews=
if [ -x "$preview" ]; then
  bench_case preview_ours "$preview" p3.png b3.png
  bench_case preview_vips sh -c "vips gaussblur b3.png out/g.v 36 && vips avg out/g.v"
  previews="preview_ours preview_vips"
fi

bench_rounds compose_ours compose_vips $previews
# ImageMagick's true Gaussian at these sigmas takes minutes: one run only.
rounds=1 bench_rounds compose_magick
bench_header
bench_row "24MP photo, shadow 100, picture blur 100 vs vips" compose_ours compose_vips
bench_row "24MP photo, shadow 100, picture blur 100 vs ImageMagick" compose_ours compose_magick
[ -z "$previews" ] || bench_row "2.5MP preview, shadow 100, blur 100 vs vips gaussblur" preview_ours preview_vips
