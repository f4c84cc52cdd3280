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
# Needs the release build:
#   cmake --preset release
#   cmake --build --preset release --target quorvanta image_metadata_read_fields
#   sh bench/image_metadata/compare_read_edit.sh
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$root/build/release/bin
work=$(mktemp -d /tmp/qv-meta-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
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
echo "== read the fields of 1,000 JPEGs"
hyperfine --warmup 1 --runs 5 \
  "$bin/image_metadata_read_fields many/*.jpg" \
  "exiv2 pr many/*.jpg > /dev/null" \
  "exiftool -fast -q -Title -Description -Artist -Copyright -Keywords -DateTimeOriginal -Make -GPSLatitude many > /dev/null"

grainy_jpeg big.jpg 4000 3000 12 5
tag big.jpg
echo "== set the title of one 4000 x 3000 JPEG"
hyperfine --warmup 1 --runs 5 --prepare 'rm -f "big edited.jpg"; cp big.jpg copy.jpg' \
  "$bin/quorvanta run tool.image.edit_metadata --param 'set={\"title\":\"Quay\"}' big.jpg" \
  "exiv2 -M'set Xmp.dc.title Quay' copy.jpg" \
  "exiftool -q -overwrite_original -Title=Quay copy.jpg"

grainy_photo photo.v 6300 6300 12 7
vips copy photo.v photo.tif && rm -f photo.v
echo "== set the title of a $(du -m photo.tif | cut -f1) MB TIFF"
hyperfine --warmup 1 --runs 3 --prepare 'rm -f "photo edited.tiff"; cp photo.tif copy.tif' \
  "$bin/quorvanta run tool.image.edit_metadata --param 'set={\"title\":\"Quay\"}' photo.tif" \
  "exiv2 -M'set Xmp.dc.title Quay' copy.tif" \
  "exiftool -q -overwrite_original -Title=Quay copy.tif"
