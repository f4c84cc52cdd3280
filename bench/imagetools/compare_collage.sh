#!/bin/sh
# Collage through `quorvanta run tool.image.collage` beside the peers a user
# would pick, in one run: 100 photo-like JPEGs of 12 megapixels (4000 x 3000,
# quality 90) into a 4000 x 3000 grid of 10 x 10 cells of 400 x 300:
#   - ours: layout "grid", gap 0, contain, white background, one 8-bit RGB
#     PNG (each JPEG measured from its header, then decoded once at full
#     size, one at a time, and resampled with Lanczos-3);
#   - ImageMagick: `montage -tile 10x10 -geometry 400x300+0+0`, with the
#     JPEG size hint 800x600 (Debian's policy caps its pixel cache at 1 GiB,
#     which 100 full-size photos overrun; the hint decodes at reduced size
#     like vips' shrink-on-load, so the peer does less work than we do);
#   - vips: `vips thumbnail` of each image to 400 x 300, then
#     `vips arrayjoin --across 10` into the PNG.
# The three tools run in interleaved rounds (ROUNDS, default 5; the machine may
# be shared; bench/timing.sh). Printed per peer: both median wall times with
# their ranges, the median of the per-round ratios peer / ours (above 1 means
# we are faster) with their range and the median peak resident memories. Our time includes the fsync of the output and its
# read-back validation before publication. Every run must leave its PNG.
#
#   [ROUNDS=5] bench/imagetools/compare_collage.sh [path to quorvanta] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release -j 4 --target quorvanta
# The work folder holds about 400 MB of sources; delete it afterwards.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace quorvanta "${1:-}" "${2:-}"
[ -x /usr/bin/time ] || { echo "missing GNU time (apt-get install -y time)" >&2; exit 1; }

if [ ! -f src/p099.jpg ]; then
  mkdir -p src
  . "$root/bench/imagetools/photo.sh"
  grainy_photo p12.v 4000 3000 8 5
  i=0
  while [ $i -lt 100 ]; do
    # Each source differs: a shifted crop of the wrapped base picture.
    f=$(printf 'src/p%03d.jpg' $i)
    vips wrap p12.v w.v --x $((i * 37)) --y $((i * 29)) && vips copy w.v "${f}[Q=90]"
    i=$((i + 1))
  done
  rm -f p12.v w.v
fi
inputs=$(ls src/*.jpg)

rounds=${ROUNDS:-5}
# Every run must leave its PNG in out/ (ours: 4000 x 3000).
png_left='[ -n "$(find out -name "*.png" -size +0 -print -quit)" ]'
bench_case ours sh -c "'$ours' run tool.image.collage --param layout=grid --param width=4000 --param height=3000 \
  --param gap=0 --out-dir out $(echo $inputs) && $png_left && \
  [ \"\$(vipsheader -f width out/*.png)x\$(vipsheader -f height out/*.png)\" = 4000x3000 ]"
bench_case vips sh -c "for f in $(echo $inputs); do vips thumbnail \$f out/\$(basename \$f .jpg).v 400 --height 300; done \
  && vips arrayjoin \"\$(ls out/*.v | tr '\n' ' ')\" out/v.png --across 10 && $png_left"
bench_case magick sh -c "montage -define jpeg:size=800x600 $(echo $inputs) -tile 10x10 -geometry 400x300+0+0 out/m.png && \
  $png_left"
bench_rounds
echo "100 x 12 MP JPEG into a 4000 x 3000 grid, $rounds interleaved rounds"
bench_header
bench_row "collage vs vips thumbnail + arrayjoin" ours vips
bench_row "collage vs montage" ours magick
