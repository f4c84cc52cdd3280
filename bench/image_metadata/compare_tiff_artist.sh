#!/bin/sh
# Sets the artist of a 300 MB single-page TIFF (10000 x 10000 RGB, uncompressed,
# a grainy photo) with our block rewrite, exiv2 and exiftool, each on a fresh
# copy, output written. Needs the release build:
#   cmake --preset release && cmake --build --preset release --target image_metadata_tiff_artist
#   sh bench/image_metadata/compare_tiff_artist.sh
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
tool=$root/build/release/bin/image_metadata_tiff_artist
work=$(mktemp -d /tmp/qv-tiff-artist.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
. "$root/bench/imagetools/photo.sh"
grainy_photo photo.v 10000 10000 12 7
vips copy photo.v photo.tif && rm -f photo.v
ls -l photo.tif
hyperfine --warmup 1 --runs 5 --prepare 'cp photo.tif copy.tif && rm -f out.tif' \
  "$tool photo.tif out.tif x" \
  "exiv2 -M'set Exif.Image.Artist x' copy.tif" \
  "exiftool -q -overwrite_original -Artist=x copy.tif"
