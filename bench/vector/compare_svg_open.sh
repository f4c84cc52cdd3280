#!/bin/sh
# The checked open (every safety check, embedded images decoded, the model
# built and checked) beside rsvg-convert rendering the same file, and the
# preview pixels of a 4 MP traced SVG at 2000 x 2000 beside
# rsvg-convert -w 2000; interleaved rounds (bench/timing.sh).
#   bench/vector/compare_svg_open.sh build/release
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
build=$(realpath "${1:-build/release}")
bench="$build/bin/vector_svg_open_bench"
cli="$build/bin/quorvanta"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bench" generate "$dir"
cd "$dir"

# A 4 MP traced poster: ImageMagick's plasma reduced to 8 flat colours.
convert -size 2000x2000 -seed 7 plasma:fractal -blur 0x6 +dither -colors 8 poster.png
"$cli" run tool.image.vectorize poster.png --param preset=poster >/dev/null
traced="$dir/poster vector.svg"

for name in paths images; do
  bench_reported "${name}_ours" "$bench" open 1073741824 1 "$dir/$name.svg"
  bench_case "${name}_rsvg" rsvg-convert -o out/out.png "$name.svg"
done
bench_reported preview_ours "$bench" preview 2000 2000 1 "$traced"
bench_case preview_rsvg rsvg-convert -w 2000 -o out/out.png "$traced"
bench_rounds
bench_header
bench_row "paths.svg checked open vs rsvg render (goal 0.5)" paths_ours paths_rsvg
bench_row "images.svg checked open vs rsvg render (goal 0.5)" images_ours images_rsvg
bench_row "traced 4 MP poster preview at 2000 px vs rsvg -w (goal 1.2)" preview_ours preview_rsvg
