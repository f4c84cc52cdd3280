#!/bin/sh
# The shelf given 128 twelve-megapixel JPEGs: how soon its window shows every
# row (the goal is 100 ms; thumbnails come later) and how soon the last
# thumbnail is in, beside vipsthumbnail making 64 px thumbnails of the same
# files in one run. Best of 3 runs each.
#
#   bench/desktop/shelf/compare_shelf.sh [path to shelf_bench] [work folder]
#
# Build the release preset for numbers users see:
#   cmake --preset release && cmake --build --preset release --target shelf_bench
set -eu

root=$(cd "$(dirname "$0")/../../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace shelf_bench "$@"

if [ ! -f photo-127.jpg ]; then
  vips perlin p.v 4000 3000 --cell-size 300
  vips linear p.v p8.v 100 128 --uchar
  vips bandjoin "p8.v p8.v p8.v" p3.v
  i=0
  while [ "$i" -lt 128 ]; do
    # Each file its own picture, so no decode is a repeat of another.
    vips linear p3.v q.v 1 "$i" --uchar
    vips copy q.v "photo-$(printf %03d "$i").jpg[Q=90]"
    i=$((i + 1))
  done
  rm -f p.v p8.v p3.v q.v
fi

best_shown= best_thumbs=
run=0
while [ "$run" -lt 3 ]; do
  run=$((run + 1))
  line=$("$ours" photo-*.jpg 2>/dev/null)
  shown=$(echo "$line" | sed 's/.*shown=\([0-9.]*\).*/\1/')
  thumbs=$(echo "$line" | sed 's/.*thumbnails=\([0-9.]*\).*/\1/')
  if [ -z "$best_shown" ] || [ "$(echo "$shown < $best_shown" | bc)" = 1 ]; then best_shown=$shown; fi
  if [ -z "$best_thumbs" ] || [ "$(echo "$thumbs < $best_thumbs" | bc)" = 1 ]; then best_thumbs=$thumbs; fi
done
mkdir -p thumbs
t_vips=$(best_seconds 3 vipsthumbnail --size 64 -o "$work/thumbs/%s.v" photo-*.jpg)
echo "128 JPEGs of 12 MP: shown=${best_shown}s (goal 0.1s) last-thumbnail=${best_thumbs}s" \
     "vipsthumbnail=${t_vips}s ours/vips=$(ratio "$best_thumbs" "$t_vips")"
