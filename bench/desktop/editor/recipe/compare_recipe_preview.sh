#!/bin/sh
# The recipe editor's framed preview of a dropped 24-megapixel photo
# (decode to the 1,600 px proxy, fit geometry, image handle) beside
# `vipsthumbnail -s 1600 --smartcrop none` followed by the same square crop
# in `vips crop`. Goals: within 150 ms, and within 1.2 × of the vips pair
# (peer/ours at least 0.83). Interleaved rounds of whole runs
# (bench/timing.sh, default 5).
#
#   bench/desktop/editor/recipe/compare_recipe_preview.sh [path to desktop_recipe_preview_bench] [work folder]
#
# Build the release preset for numbers users see:
#   cmake --preset release && cmake --build --preset release --target desktop_recipe_preview_bench
set -eu

root=$(cd "$(dirname "$0")/../../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace desktop_recipe_preview_bench "$@"
. "$root/bench/imagetools/photo.sh"
export TMPDIR="$work"

[ -f photo.jpg ] || perlin_picture "photo.jpg[Q=90]" 6000 4000 300

bench_case ours "$ours" photo.jpg
bench_case vips sh -c "vipsthumbnail photo.jpg -s 1600 --smartcrop none -o out/thumb.v && \
  vips crop out/thumb.v out/square.v 267 0 1067 1067"
bench_rounds
bench_header
bench_row "photo.jpg vs vipsthumbnail + crop" ours vips
