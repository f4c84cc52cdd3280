#!/bin/sh
# The colour palette editor's search (a 1,600 px preview decoded, then the
# colours found at counts 4 and 10) beside ImageMagick's
# `convert in.png -colors N -format %c histogram:info:-` of the same file.
# Goals: the search itself within 150 ms (the bench prints it) and the whole
# run within 1.2 × of ImageMagick's (peer/ours at least 0.83). Interleaved
# rounds of whole runs (bench/timing.sh, default 5).
#
#   bench/desktop/editor/colors/compare_colors_find.sh [path to desktop_colors_find_bench] [work folder]
#
# Build the release preset for numbers users see:
#   cmake --preset release && cmake --build --preset release --target desktop_colors_find_bench
set -eu

root=$(cd "$(dirname "$0")/../../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace desktop_colors_find_bench "$@"
. "$root/bench/imagetools/photo.sh"

[ -f photo.png ] || perlin_picture photo.png 1600 1200 200 120 100 60 150 -80 120

for count in 4 10; do
  "$ours" photo.png "$count" >/dev/null
  bench_case "ours_$count" "$ours" photo.png "$count"
  bench_case "magick_$count" convert photo.png -colors "$count" -format %c histogram:info:-
done
bench_rounds
bench_header
for count in 4 10; do bench_row "count $count vs convert -colors" "ours_$count" "magick_$count"; done
