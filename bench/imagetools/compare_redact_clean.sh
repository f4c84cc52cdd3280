#!/bin/sh
# Redaction and clean for sharing through `quorvanta run` beside the peers a
# user would pick, in one run, on the photo-like 24 megapixel JPEG of
# compare_crop.sh (6000 x 4000, quality 90):
#   - a blurred 1000 x 1000 region at the top-left corner (mode blur, blur 0:
#     σ = 80 through the three-box blur, margin 243 px) saved at quality 95,
#     beside ImageMagick `-region 1000x1000+0+0 -blur 0x8 -quality 95` (our
#     smallest σ for a region this size is 80; the three-box blur costs the
#     same at any σ, ImageMagick's kernel grows with it);
#   - a solid 1000 x 1000 region beside ImageMagick `-fill black -draw rectangle`;
#   - clean for sharing of the same photo loaded by exiftool with GPS, camera
#     tags, XMP, IPTC and a comment, to JPEG at quality 95, beside `mat2` on a
#     copy of the same file.
# The cases run $rounds times (default 5), interleaved (bench/timing.sh); each
# row gives the median wall time, its range and the median peak resident
# memory. Ratio = the peer's time / ours (above 1 means we
# are faster). Our time includes the output's fsync, its read-back
# validation and, for clean for sharing, the metadata walk before publication.
#
#   bench/imagetools/compare_redact_clean.sh [path to quorvanta] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release -j 4 --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
command -v mat2 >/dev/null || { echo "missing mat2 (apt-get install -y mat2)" >&2; exit 1; }
bench_workspace quorvanta "${1:-}" "${2:-}"

. "$root/bench/imagetools/photo.sh"
without_media_tools
tagged_photo


region='regions=[{"rect":{"x":0,"y":0,"width":1000,"height":1000}}]'
bench_case blur_ours "$ours" run tool.image.redact --param "$region" --param mode=blur --param blur=0 p24.jpg --out-dir out
bench_case blur_magick convert p24.jpg -region 1000x1000+0+0 -blur 0x8 +region -quality 95 out/m.jpg
bench_case solid_ours "$ours" run tool.image.redact --param "$region" p24.jpg --out-dir out
bench_case solid_magick convert p24.jpg -fill black -draw "rectangle 0,0 999,999" -quality 95 out/m.jpg
bench_case clean_ours "$ours" run tool.image.clean_for_sharing --param 'regions=[]' tagged.jpg --out-dir out
bench_case clean_mat2 sh -c "cp tagged.jpg out/copy.jpg && mat2 out/copy.jpg"

bench_rounds
bench_header
bench_row "24MP blur 1000x1000 vs magick" blur_ours blur_magick
bench_row "24MP solid 1000x1000 vs magick" solid_ours solid_magick
bench_row "24MP clean for sharing vs mat2" clean_ours clean_mat2
