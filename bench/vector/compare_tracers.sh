#!/bin/sh
# The colour tracer beside potrace (PBM in, SVG out), whole commands timed in
# interleaved rounds (ROUNDS, default 7): medians, ranges and the per-round
# ratios potrace / ours (bench/timing.sh), times in seconds.
#   1. Fidelity: 320 x 240 fixtures rendered back with vips and compared with
#      ImageMagick (normalised RMSE): the 8-colour poster within 0.08, the
#      binary drawing within 0.12; 16 x 16 pixel art exactly; a second run
#      gives the same bytes.
#   2. A 4 MP black-and-white drawing in binary spline mode against potrace.
#   3. A 4 MP 8-colour poster against potrace run on one PBM mask per colour
#      (masks made before timing), their times summed.
#   4. A 4 MP photo-like image with the photo settings, against the job's
#      300 s deadline.
#   bench/vector/compare_tracers.sh build/release
set -eu
build=$(realpath "${1:-build/release}")
bench="$build/bin/vector_trace_bench"
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Its compare shadows ImageMagick's, which is called as "command compare".
. "$root/bench/timing.sh"
rounds=${ROUNDS:-7}
cd "$dir"

poster_settings="color_precision=8 layer_difference=16 filter_speckle=4 corner_threshold=60"
photo_settings="color_precision=8 layer_difference=48 filter_speckle=10 corner_threshold=180"
binary_settings="color_mode=binary filter_speckle=4 color_precision=6 corner_threshold=60"

fixture() {  # kind w h name
  "$bench" --fixture "$1" "$2" "$3" "$dir/$4.pam"
  convert "$dir/$4.pam" "$dir/$4.png"
}

rmse() {  # source.png traced.svg (binary tracing draws only the dark shapes: flattened onto white)
  vips copy "$2" "$dir/render-alpha.png"
  vips flatten "$dir/render-alpha.png" "$dir/render.png" --background "255 255 255"
  command compare -metric RMSE "$1" "$dir/render.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true
}

echo "== fidelity (320 x 240, 16 x 16)"
fixture poster 320 240 poster-small
fixture drawing 320 240 drawing-small
fixture pixel_art 16 16 pixel-art
"$bench" "$dir/poster-small.png" "$dir/poster-small.svg" $poster_settings >/dev/null
"$bench" "$dir/drawing-small.png" "$dir/drawing-small.svg" $binary_settings >/dev/null
"$bench" "$dir/pixel-art.png" "$dir/pixel-art.svg" mode=pixels filter_speckle=0 >/dev/null
poster_rmse=$(rmse "$dir/poster-small.png" "$dir/poster-small.svg")
drawing_rmse=$(rmse "$dir/drawing-small.png" "$dir/drawing-small.svg")
vips copy "$dir/pixel-art.svg" "$dir/pixel-render.png"
pixel_diff=$(command compare -metric AE "$dir/pixel-art.png" "$dir/pixel-render.png" null: 2>&1 || true)
"$bench" "$dir/poster-small.png" "$dir/poster-again.svg" $poster_settings >/dev/null
same=$(cmp -s "$dir/poster-small.svg" "$dir/poster-again.svg" && echo yes || echo no)
awk -v p="$poster_rmse" -v d="$drawing_rmse" -v x="$pixel_diff" -v s="$same" 'BEGIN {
  printf "poster RMSE %.4f (goal 0.08) %s; drawing RMSE %.4f (goal 0.12) %s; pixel art differing pixels %s; same bytes twice: %s\n",
    p, (p <= 0.08 ? "ok" : "MISSED"), d, (d <= 0.12 ? "ok" : "MISSED"), x, s }'

echo "== 4 MP, trace alone (as the driver prints it)"
fixture drawing 2309 1732 drawing
convert "$dir/drawing.png" "$dir/drawing.pbm"
fixture poster 2309 1732 poster
colours=$(convert "$dir/poster.png" -alpha off -unique-colors -depth 8 txt:- | awk 'NR > 1 { print $3 }')
i=0
for c in $colours; do
  convert "$dir/poster.png" -alpha off -fill white +opaque "$c" -fill black -opaque "$c" "$dir/mask$i.pbm"
  i=$((i + 1))
done
fixture photo 2309 1732 photo
echo "drawing: $("$bench" "$dir/drawing.png" "$dir/drawing.svg" $binary_settings)"
echo "poster: $("$bench" "$dir/poster.png" "$dir/poster.svg" $poster_settings)"
echo "photo: $("$bench" "$dir/photo.png" "$dir/photo.svg" $photo_settings)"

echo "== 4 MP, whole commands (seconds)"
bench_case drawing_ours "$bench" "$dir/drawing.png" "$dir/drawing.svg" $binary_settings
bench_case drawing_potrace potrace -s -o "$dir/drawing-potrace.svg" "$dir/drawing.pbm"
bench_case poster_ours "$bench" "$dir/poster.png" "$dir/poster.svg" $poster_settings
bench_case poster_potrace sh -c 'for m in "$1"/mask*.pbm; do potrace -s -o "$m.svg" "$m"; done' _ "$dir"
bench_case photo_ours "$bench" "$dir/photo.png" "$dir/photo.svg" $photo_settings
bench_rounds
bench_header
bench_row "drawing (goal >= 0.83)" drawing_ours drawing_potrace
bench_row "poster, potrace on $i masks (goal >= 0.83)" poster_ours poster_potrace
bench_row "photo (goal under 30 s; job deadline 300 s)" photo_ours -
