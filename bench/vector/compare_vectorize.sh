#!/bin/sh
# quorvanta run tool.image.vectorize at 4 MP, whole commands timed in
# interleaved rounds (bench/timing.sh), beside the peers at equal settings:
#   1. line_art: a 2309 x 1732 drawing beside ImageMagick to PBM piped into
#      potrace -s (goal at most 1.2 x);
#   2. poster: an 8-colour 2309 x 1732 poster beside potrace run on one PBM
#      mask per colour (masks made before timing), times summed;
#   3. the live preview's steps at 1 MP into a 1600 x 1200 viewport (goal under
#      one second each).
#   bench/vector/compare_vectorize.sh build/release
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
build=$(realpath "${1:-build/release}")
cli="$build/bin/quorvanta"
preview="$build/bin/vector_preview_bench"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# A line drawing: strokes, circles and boxes in black on white.
draw=""
i=0
while [ $i -lt 60 ]; do
  x=$(( (i * 733) % 2200 + 50 )); y=$(( (i * 389) % 1600 + 50 )); r=$(( (i * 97) % 150 + 20 ))
  draw="$draw -draw 'circle $x,$y $((x + r)),$y' -draw 'line $x,$y $(( (x * 7) % 2300 )),$(( (y * 3) % 1700 ))'"
  i=$((i + 1))
done
eval convert -size 2309x1732 xc:white -fill none -stroke black -strokewidth 5 $draw drawing.png
convert -size 2309x1732 -seed 7 plasma:fractal -blur 0x6 +dither -colors 8 -type TrueColor poster.png
# One PBM mask per colour of the poster, made before timing.
n=0
for colour in $(convert poster.png -unique-colors txt:- | awk 'NR > 1 { print $3 }'); do
  convert poster.png -fill white +opaque "$colour" -fill black -opaque "$colour" "mask$n.pbm"
  n=$((n + 1))
done

bench_case line_ours "$cli" run tool.image.vectorize drawing.png --param preset=line_art --out-dir out
bench_case line_potrace sh -c 'convert drawing.png pbm:- | potrace -s -o out/drawing-potrace.svg'
bench_case poster_ours "$cli" run tool.image.vectorize poster.png --param preset=poster --out-dir out
bench_case poster_potrace sh -c 'for m in mask*.pbm; do potrace -s -o "out/$m.svg" "$m" || exit 1; done'
bench_rounds
bench_header
bench_row "line_art 4 MP vs convert | potrace -s (goal 1.2)" line_ours line_potrace
bench_row "poster 4 MP vs potrace on $n colour masks" poster_ours poster_potrace

convert poster.png -resize 1155x866 preview.png
"$preview" preview.png 1600 1200 3 poster
