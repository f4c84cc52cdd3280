#!/bin/sh
# Annotation through `quorvanta run` beside ImageMagick `-draw` of comparable
# primitives, in one run, on the photo-like 24 megapixel JPEG of
# compare_crop.sh (6000 x 4000, quality 90), saved as JPEG at quality 95.
# The drawing has 200 items (annotate_items.py): 10 magnifiers (300 px
# regions enlarged twice into 300 px discs), 20 texts of 1,000 characters
# (20,000 in all, on translucent backgrounds) and 170 arrows, lines, rounded
# rectangles, filled ellipses, highlights and numbered markers. ImageMagick
# draws the same shapes and texts from one MVG file (same font file) and
# composites each magnifier as a cropped, enlarged square.
# The cases run $rounds times (default 5), interleaved (bench/timing.sh); each
# row gives the median wall time, its range and the median peak resident
# memory. Ratio = the peer's time / ours (above 1 means we
# are faster). Our run happens at the default job limits, so it also shows
# that the render-time guard does not trip.
#
#   bench/imagetools/compare_annotate.sh [path to quorvanta] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release -j 4 --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace quorvanta "${1:-}" "${2:-}"

. "$root/bench/imagetools/photo.sh"
[ -f p24.jpg ] || grainy_jpeg p24.jpg 6000 4000 10 3
python3 "$root/bench/imagetools/annotate_items.py" 6000 4000 "$root/assets/fonts/Inter-Regular.otf"
magnifiers=""
while read -r crop size x y; do
  magnifiers="$magnifiers \( -clone 0 -crop $crop +repage -resize ${size}x${size}! \) -geometry +$x+$y -composite"
done < magnify.txt


bench_case ann_ours "$ours" run tool.image.annotate --param "annotations=$(cat annotations.json)" p24.jpg --out-dir out
# The MVG goes on the command line: the default policy refuses "@file" arguments.
printf '#!/bin/sh\nexec convert p24.jpg -draw "$(cat draw.mvg)" %s -quality 95 out/m.jpg\n' "$magnifiers" > magick.sh
bench_case ann_magick sh magick.sh

bench_rounds
bench_header
bench_row "24MP 200 annotations vs magick" ann_ours ann_magick
