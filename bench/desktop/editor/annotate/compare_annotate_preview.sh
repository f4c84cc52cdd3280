#!/bin/sh
# The annotation preview after an edit (plan, annotate, encode, decode at
# 2,048 px) beside one ImageMagick `convert in -stroke red -draw "line …" out`
# of the same line on the same file: a 24-megapixel JPEG and a 12-megapixel
# PNG. Goal: peer/ours at least 0.67 (within 1.5 × of that single run).
# Interleaved rounds of whole runs (bench/timing.sh, default 5).
#
#   bench/desktop/editor/annotate/compare_annotate_preview.sh [path to desktop_editor_preview_bench] [work folder]
#
# Build the release preset for numbers users see:
#   cmake --preset release && cmake --build --preset release --target desktop_editor_preview_bench
set -eu

root=$(cd "$(dirname "$0")/../../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace desktop_editor_preview_bench "$@"
. "$root/bench/imagetools/photo.sh"
export TMPDIR="$work"

[ -f photo.jpg ] || perlin_picture "photo.jpg[Q=90]" 6000 4000 300
[ -f photo.png ] || perlin_picture "photo.png[compression=6]" 4000 3000 300

for spec in "photo.jpg 6000 4000 jpg" "photo.png 4000 3000 png"; do
  set -- $spec
  line="line $(($2 / 10)),$(($3 / 10)) $(($2 * 9 / 10)),$(($3 * 9 / 10))"
  bench_case "ours_$4" "$ours" "$1" "$2" "$3"
  bench_case "magick_$4" convert "$1" -stroke red -strokewidth 8 -draw "$line" "out/drawn.$4"
done
bench_rounds
bench_header
bench_row "photo.jpg vs convert -draw" ours_jpg magick_jpg
bench_row "photo.png vs convert -draw" ours_png magick_png
