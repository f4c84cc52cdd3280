#!/bin/sh
# Same-format compression and metadata removal beside the peers a user would
# pick, in one run, on the photo-like 24 megapixel JPEG of compare_crop.sh
# (6000 x 4000, quality 90) loaded by exiftool with GPS, camera tags, XMP,
# IPTC and a comment:
#   - `quorvanta run tool.image.compress --param target_bytes=3000000` beside
#     `jpegoptim --size=2929k` and ImageMagick `-define jpeg:extent=2929kb`
#     on copies (the quality each reached is printed, ImageMagick's estimate);
#   - removal of all metadata (imagetools_strip_bench: the engine's removal
#     with its pre-publication re-decode, pixel comparison and metadata walk;
#     the operation is not served by `quorvanta run` yet) beside
#     `exiftool -all= --icc_profile:all -tagsfromfile @ -orientation`.
# The cases run $rounds times (default 3), interleaved (bench/timing.sh):
# medians, ranges and peaks. Ratio = the peer's time / ours (above 1 means we
# are faster).
#
#   bench/imagetools/compare_strip_compress.sh [release bin folder] [work folder]
#
# Build first: cmake --preset release && cmake --build --preset release -j 4 --target quorvanta imagetools_strip_bench
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bin=$(realpath "${1:-$root/build/release/bin}")
work=${2:-$(mktemp -d)}
[ -x "$bin/quorvanta" ] && [ -x "$bin/imagetools_strip_bench" ] || { echo "missing release binaries in $bin" >&2; exit 1; }
command -v jpegoptim >/dev/null || { echo "missing jpegoptim" >&2; exit 1; }
cd "$work"

. "$root/bench/imagetools/photo.sh"
without_media_tools
tagged_photo

rounds=${rounds:-3}
bench_case compress_ours "$bin/quorvanta" run tool.image.compress --param target_bytes=3000000 tagged.jpg --out-dir out
bench_case jpegoptim sh -c "cp tagged.jpg j.jpg && jpegoptim -q --size=2929k j.jpg"
bench_case magick convert tagged.jpg -define jpeg:extent=2929kb m.jpg
bench_case strip_ours "$bin/imagetools_strip_bench" tagged.jpg jpg "$work/stripped.jpg"
bench_case exiftool sh -c "cp tagged.jpg e.jpg && exiftool -q -overwrite_original -all= --icc_profile:all -tagsfromfile @ -orientation e.jpg"
bench_rounds

quality() { identify -format '%Q' "$1"; }
mkdir -p out && "$bin/quorvanta" run tool.image.compress --param target_bytes=3000000 tagged.jpg --out-dir out >/dev/null
echo "quality and bytes: ours $(quality "out/tagged compressed.jpg") $(stat -c %s "out/tagged compressed.jpg")," \
  "jpegoptim $(quality j.jpg) $(stat -c %s j.jpg), magick $(quality m.jpg) $(stat -c %s m.jpg);" \
  "stripped: ours $(stat -c %s stripped.jpg), exiftool $(stat -c %s e.jpg)"
rm -rf out
bench_header
bench_row "compress to 3,000,000 B vs jpegoptim --size=2929k" compress_ours jpegoptim
bench_row "compress to 3,000,000 B vs magick jpeg:extent=2929kb" compress_ours magick
bench_row "remove all metadata vs exiftool -all= (keep ICC, orientation)" strip_ours exiftool
