#!/bin/sh
# The checked open (every safety check, embedded images decoded, the model
# built and checked) beside rsvg-convert rendering the same file, and the
# preview pixels of a 4 MP traced SVG at 2000 x 2000 beside
# rsvg-convert -w 2000; best of three.
#   bench/vector/compare_svg_open.sh build/release
set -eu
build=${1:-build/release}
bench="$build/bin/vector_svg_open_bench"
cli="$build/bin/quorvanta"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$0")/timing.sh"
"$bench" generate "$dir"

for name in paths.svg images.svg; do
  ours=$("$bench" open 1073741824 3 "$dir/$name")
  peer=$(best_of_three rsvg-convert -o "$dir/out.png" "$dir/$name")
  awk -v f="$name" -v s="$(stat -c %s "$dir/$name")" -v o="$ours" -v p="$peer" \
    'BEGIN { printf "%s (%d bytes): checked open %.3fs, rsvg-convert render %.3fs, ratio %.2f (goal 0.5)\n", f, s, o, p, o / p }'
done

# A 4 MP traced poster: ImageMagick's plasma reduced to 8 flat colours.
convert -size 2000x2000 -seed 7 plasma:fractal -blur 0x6 +dither -colors 8 "$dir/poster.png"
"$cli" run tool.image.vectorize "$dir/poster.png" --param preset=poster >/dev/null
traced="$dir/poster vector.svg"
ours=$("$bench" preview 2000 2000 3 "$traced")
peer=$(best_of_three rsvg-convert -w 2000 -o "$dir/out.png" "$traced")
awk -v s="$(stat -c %s "$traced")" -v o="$ours" -v p="$peer" \
  'BEGIN { printf "preview pixels of a traced 4 MP poster (%d bytes) at 2000 x 2000: %.3fs, rsvg-convert -w 2000 %.3fs, ratio %.2f (goal 1.2)\n", s, o, p, o / p }'
