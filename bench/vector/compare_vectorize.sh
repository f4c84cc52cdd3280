#!/bin/sh
# quorvanta run tool.image.vectorize at 4 MP, whole commands timed, best of
# three, beside the peers at equal settings:
#   1. line_art: a 2309 x 1732 drawing beside ImageMagick to PBM piped into
#      potrace -s (goal at most 1.2 x);
#   2. poster: an 8-colour 2309 x 1732 poster beside potrace run on one PBM
#      mask per colour (masks made before timing), times summed;
#   3. the live preview's steps at 1 MP into a 1600 x 1200 viewport (goal under
#      one second each).
#   bench/vector/compare_vectorize.sh build/release
set -eu
build=${1:-build/release}
cli="$build/bin/quorvanta"
preview="$build/bin/vector_preview_bench"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$0")/timing.sh"

# A line drawing: strokes, circles and boxes in black on white.
draw=""
i=0
while [ $i -lt 60 ]; do
  x=$(( (i * 733) % 2200 + 50 )); y=$(( (i * 389) % 1600 + 50 )); r=$(( (i * 97) % 150 + 20 ))
  draw="$draw -draw 'circle $x,$y $((x + r)),$y' -draw 'line $x,$y $(( (x * 7) % 2300 )),$(( (y * 3) % 1700 ))'"
  i=$((i + 1))
done
eval convert -size 2309x1732 xc:white -fill none -stroke black -strokewidth 5 $draw "$dir/drawing.png"
convert -size 2309x1732 -seed 7 plasma:fractal -blur 0x6 +dither -colors 8 -type TrueColor "$dir/poster.png"

fresh() { rm -rf "$dir/out"; mkdir "$dir/out"; }
line_art() { fresh; "$cli" run tool.image.vectorize "$dir/drawing.png" --param preset=line_art --out-dir "$dir/out"; }
potrace_line() { convert "$dir/drawing.png" pbm:- | potrace -s -o "$dir/drawing-potrace.svg"; }
ours=$(best_of_three line_art)
peer=$(best_of_three potrace_line)
awk -v o="$ours" -v p="$peer" 'BEGIN { printf "line_art 4 MP: quorvanta %.3fs, convert | potrace -s %.3fs, ratio %.2f (goal 1.2)\n", o, p, o / p }'

poster() { fresh; "$cli" run tool.image.vectorize "$dir/poster.png" --param preset=poster --out-dir "$dir/out"; }
ours=$(best_of_three poster)
n=0
for colour in $(convert "$dir/poster.png" -unique-colors txt:- | awk 'NR > 1 { print $3 }'); do
  convert "$dir/poster.png" -fill white +opaque "$colour" -fill black -opaque "$colour" "$dir/mask$n.pbm"
  n=$((n + 1))
done
layered() { for m in "$dir"/mask*.pbm; do potrace -s -o "$m.svg" "$m"; done; }
peer=$(best_of_three layered)
awk -v o="$ours" -v p="$peer" -v n="$n" 'BEGIN { printf "poster 4 MP: quorvanta %.3fs, potrace on %d colour masks %.3fs, ratio %.2f\n", o, n, p, o / p }'

convert "$dir/poster.png" -resize 1155x866 "$dir/preview.png"
"$preview" "$dir/preview.png" 1600 1200 3 poster
