#!/bin/sh
# The shelf given 128 twelve-megapixel JPEGs: how soon its window shows every
# row (the goal is 100 ms; thumbnails come later) and how soon the last
# thumbnail is in, beside vipsthumbnail making 64 px thumbnails of the same
# files in one run. Interleaved rounds (bench/timing.sh, default 3).
#
#   bench/desktop/shelf/compare_shelf.sh [path to shelf_bench] [work folder]
#
# Build the release preset for numbers users see:
#   cmake --preset release && cmake --build --preset release --target shelf_bench
set -eu

root=$(cd "$(dirname "$0")/../../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace shelf_bench "$@"
. "$root/bench/imagetools/photo.sh"

if [ ! -f photo-127.jpg ]; then
  perlin_picture p3.v 4000 3000 300
  i=0
  while [ "$i" -lt 128 ]; do
    # Each file its own picture, so no decode is a repeat of another.
    vips linear p3.v q.v 1 "$i" --uchar
    vips copy q.v "photo-$(printf %03d "$i").jpg[Q=90]"
    i=$((i + 1))
  done
  rm -f p3.v q.v
fi

# Our bench prints both of its times; the shelf's last thumbnail is the
# row beside vipsthumbnail.
rounds=${rounds:-3}
bench_reported shown sh -c "'$ours' photo-*.jpg 2>/dev/null | sed 's/.*shown=\([0-9.]*\).*/\1/'"
bench_reported thumbs sh -c "'$ours' photo-*.jpg 2>/dev/null | sed 's/.*thumbnails=\([0-9.]*\).*/\1/'"
bench_case vips sh -c "vipsthumbnail --size 64 -o '$work/out/%s.v' photo-*.jpg"
bench_rounds
echo "128 JPEGs of 12 MP"
bench_header
bench_row "shown (goal 0.1 s)" shown -
bench_row "last thumbnail vs vipsthumbnail" thumbs vips
