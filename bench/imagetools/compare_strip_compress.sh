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
# Each case runs three times; the best wall time is kept. Ratio = the peer's
# time / ours (above 1 means we are faster).
#
#   bench/imagetools/compare_strip_compress.sh [release bin folder] [work folder]
#
# Build first: cmake --preset release && cmake --build --preset release -j 4 --target quorvanta imagetools_strip_bench
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(realpath "${1:-$root/build/release/bin}")
work=${2:-$(mktemp -d)}
[ -x "$bin/quorvanta" ] && [ -x "$bin/imagetools_strip_bench" ] || { echo "missing release binaries in $bin" >&2; exit 1; }
command -v jpegoptim >/dev/null || { echo "missing jpegoptim" >&2; exit 1; }
cd "$work"
. "$root/bench/timing.sh"

. "$root/bench/imagetools/photo.sh"
without_media_tools
[ -f p24.jpg ] || grainy_jpeg p24.jpg 6000 4000 10 3
if [ ! -f tagged.jpg ]; then
  cp p24.jpg tagged.jpg
  exiftool -q -overwrite_original -GPSLatitude=48.85 -GPSLatitudeRef=N -GPSLongitude=2.35 -GPSLongitudeRef=E \
    -Make=Canon -Model=EOS -SerialNumber=12345 -XMP:Creator=me -IPTC:Keywords=private -Comment=hello tagged.jpg
fi

printf '%-40s %8s %8s %8s %10s\n' case seconds peer/us quality bytes
quality() { identify -format '%Q' "$1"; }
t_ours=$(best_seconds_fresh 3 out sh -c "mkdir -p out && '$bin/quorvanta' run tool.image.compress --param target_bytes=3000000 tagged.jpg --out-dir out")
mkdir -p out && "$bin/quorvanta" run tool.image.compress --param target_bytes=3000000 tagged.jpg --out-dir out >/dev/null
printf '%-40s %8s %8s %8s %10s\n' "compress to 3,000,000 B: ours" "$t_ours" - "$(quality "out/tagged compressed.jpg")" "$(stat -c %s "out/tagged compressed.jpg")"
rm -rf out
t=$(best_seconds 3 sh -c "cp tagged.jpg j.jpg && jpegoptim -q --size=2929k j.jpg")
printf '%-40s %8s %8s %8s %10s\n' "jpegoptim --size=2929k" "$t" "$(ratio "$t" "$t_ours")" "$(quality j.jpg)" "$(stat -c %s j.jpg)"
t=$(best_seconds 3 convert tagged.jpg -define jpeg:extent=2929kb m.jpg)
printf '%-40s %8s %8s %8s %10s\n' "magick jpeg:extent=2929kb" "$t" "$(ratio "$t" "$t_ours")" "$(quality m.jpg)" "$(stat -c %s m.jpg)"

t_ours=$(best_seconds 3 "$bin/imagetools_strip_bench" tagged.jpg jpg "$work/stripped.jpg")
printf '%-40s %8s %8s %8s %10s\n' "remove all metadata: ours" "$t_ours" - - "$(stat -c %s stripped.jpg)"
t=$(best_seconds 3 sh -c "cp tagged.jpg e.jpg && exiftool -q -overwrite_original -all= --icc_profile:all -tagsfromfile @ -orientation e.jpg")
printf '%-40s %8s %8s %8s %10s\n' "exiftool -all= (keep ICC, orientation)" "$t" "$(ratio "$t" "$t_ours")" - "$(stat -c %s e.jpg)"
