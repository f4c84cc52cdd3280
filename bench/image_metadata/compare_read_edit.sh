#!/bin/sh
# The image-metadata engine beside exiv2 and exiftool, on grainy photo-like
# JPEGs tagged by exiftool as a camera would (make, model, lens, serial, GPS,
# date, a thumbnail):
#   1. reading the fields of 1,000 JPEGs (1024 x 768) in one process each;
#   2. setting the title of one 4000 x 3000 JPEG, output written (ours runs
#      through `quorvanta run`, including its decode proof and the re-decode
#      check before publication);
#   3. setting the title of a 119 MB TIFF (6300 x 6300 RGB; the edited file
#      must stay under one eighth of the default 1 GiB allocation budget).
# Interleaved rounds (bench/timing.sh; 5, and 3 for the TIFF), medians and
# peak memory; peer / ours above 1 means we are faster. Needs the release build:
#   cmake --preset release
#   cmake --build --preset release --target quorvanta image_metadata_read_fields
#   sh bench/image_metadata/compare_read_edit.sh
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace quorvanta "" "$(mktemp -d /tmp/qv-meta-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
bin=$(dirname "$ours")
. "$root/bench/imagetools/photo.sh"
tag() {
  exiftool -q -overwrite_original -Make=Nikon -Model=Z9 -LensModel='NIKKOR Z 24-70mm' -SerialNumber=7734119 \
    '-DateTimeOriginal=2024:05:01 09:30:15' -GPSLatitude=59.91 -GPSLatitudeRef=N -GPSLongitude=10.75 \
    -GPSLongitudeRef=E -Artist='Ann Example' -Copyright='(c) Ann' -XMP-dc:Title='Harbour' \
    '-ThumbnailImage<=thumb.jpg' "$@"
}
convert -size 160x120 xc:gray thumb.jpg
grainy_jpeg small.jpg 1024 768 12 3
tag small.jpg
mkdir many
i=0
while [ $i -lt 1000 ]; do cp small.jpg "many/p$i.jpg"; i=$((i + 1)); done
rounds=5
bench_case read_ours sh -c "'$bin/image_metadata_read_fields' many/*.jpg"
bench_case read_exiv2 sh -c "exiv2 pr many/*.jpg > /dev/null"
bench_case read_exiftool exiftool -fast -q -Title -Description -Artist -Copyright -Keywords -DateTimeOriginal -Make \
  -GPSLatitude many
bench_rounds
bench_header
bench_row "read the fields of 1,000 JPEGs vs exiv2" read_ours read_exiv2
bench_row "read the fields of 1,000 JPEGs vs exiftool" read_ours read_exiftool

grainy_jpeg big.jpg 4000 3000 12 5
tag big.jpg
grainy_photo photo.v 6300 6300 12 7
vips copy photo.v photo.tif && rm -f photo.v
# edit_cases NAME FILE OUR-OUTPUT: our edit and the two peers' on a fresh copy.
edit_cases() {
  bench_case "$1_ours" "$ours" run tool.image.edit_metadata --param 'set={"title":"Quay"}' "$2"
  bench_before "$1_ours" rm -f "$3"
  bench_case "$1_exiv2" exiv2 -M'set Xmp.dc.title Quay' "copy.${2##*.}"
  bench_before "$1_exiv2" cp "$2" "copy.${2##*.}"
  bench_case "$1_exiftool" exiftool -q -overwrite_original -Title=Quay "copy.${2##*.}"
  bench_before "$1_exiftool" cp "$2" "copy.${2##*.}"
}
bench_reset
edit_cases jpeg big.jpg "big edited.jpg"
bench_rounds
bench_row "set the title of one 4000 x 3000 JPEG vs exiv2" jpeg_ours jpeg_exiv2
bench_row "set the title of one 4000 x 3000 JPEG vs exiftool" jpeg_ours jpeg_exiftool

bench_reset
edit_cases tiff photo.tif "photo edited.tiff"
rounds=3
bench_rounds
bench_row "set the title of a $(du -m photo.tif | cut -f1) MB TIFF vs exiv2" tiff_ours tiff_exiv2
bench_row "set the title of a $(du -m photo.tif | cut -f1) MB TIFF vs exiftool" tiff_ours tiff_exiftool
