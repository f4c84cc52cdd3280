#!/bin/sh
# Sets the artist of a 300 MB single-page TIFF (10000 x 10000 RGB, uncompressed,
# a grainy photo) with our block rewrite, exiv2 and exiftool, each on a fresh
# copy, output written, in interleaved rounds (bench/timing.sh). Needs the
# release build:
#   cmake --preset release && cmake --build --preset release --target image_metadata_tiff_artist
#   sh bench/image_metadata/compare_tiff_artist.sh
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace image_metadata_tiff_artist "" "$(mktemp -d /tmp/qv-tiff-artist.XXXXXX)"
trap 'rm -rf "$work"' EXIT
tool=$ours
. "$root/bench/imagetools/photo.sh"
grainy_photo photo.v 10000 10000 12 7
vips copy photo.v photo.tif && rm -f photo.v
ls -l photo.tif
bench_case ours "$tool" photo.tif out/out.tif x
bench_case exiv2 exiv2 -M'set Exif.Image.Artist x' copy.tif
bench_before exiv2 cp photo.tif copy.tif
bench_case exiftool exiftool -q -overwrite_original -Artist=x copy.tif
bench_before exiftool cp photo.tif copy.tif
bench_rounds
bench_header
bench_row "300 MB TIFF artist vs exiv2" ours exiv2
bench_row "300 MB TIFF artist vs exiftool" ours exiftool
