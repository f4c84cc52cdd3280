#!/bin/sh
# Encodes one 24-megapixel photo-like image to JPEG, PNG, lossless WebP and
# AVIF with our encoders, vips and ImageMagick at comparable settings, and
# prints each tool's time (interleaved rounds, bench/timing.sh; ratio = the
# tool's time / ours) and size as a ratio to ours.
#
#   bench/imaging/compare_encoders.sh [path to imaging_encode_bench] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
ours=${1:-$root/build/release/bin/imaging_encode_bench}
work=${2:-$(mktemp -d)}
width=6000
height=4000

[ -x "$ours" ] || { echo "missing $ours (build the release preset)" >&2; exit 1; }
ours=$(realpath "$ours")
mkdir -p "$work"
cd "$work"

# A synthetic photo: two octaves of Perlin noise per channel (smooth shapes
# and texture) plus sensor-like Gaussian noise.
if [ ! -f photo.rgb ]; then
  for band in 1 2 3; do
    vips perlin coarse.v $width $height --cell-size 700 --seed $band
    vips perlin fine.v $width $height --cell-size 40 --seed $((band + 10))
    vips linear fine.v fine_scaled.v 0.2 0
    vips add coarse.v fine_scaled.v mixed.v
    vips gaussnoise noise.v $width $height --sigma 0.02 --mean 0
    vips add mixed.v noise.v noisy.v
    vips linear noisy.v band$band.v 90 128 --uchar
  done
  vips bandjoin "band1.v band2.v band3.v" photo.v
  vips rawsave photo.v photo.rgb
  vips copy photo.v "photo.png[compression=1]"
  rm -f coarse.v fine.v fine_scaled.v mixed.v noise.v noisy.v band1.v band2.v band3.v
fi

raw="-size ${width}x${height} -depth 8 rgb:photo.rgb"
mkdir -p res
# encode_case NAME OUTPUT COMMAND...: the output is kept in res/ for its size.
encode_case() {
  encoded=$1 output=$2
  shift 2
  bench_case "$encoded" "$@"
  bench_before "$encoded" rm -f "res/$output"
}
encode_case ours-jpeg o.jpg "$ours" photo.rgb $width $height jpg 90 res/o.jpg
encode_case vips-jpeg v.jpg vips copy photo.v "res/v.jpg[Q=90,subsample-mode=on]"
# shellcheck disable=SC2086
encode_case magick-jpeg m.jpg convert $raw -quality 90 -sampling-factor 4:2:0 res/m.jpg

encode_case ours-png o.png "$ours" photo.rgb $width $height png 90 res/o.png
encode_case vips-png v.png vips copy photo.v "res/v.png[compression=1,filter=all]"
# shellcheck disable=SC2086
encode_case magick-png m.png convert $raw -define png:compression-level=1 -define png:compression-filter=5 res/m.png

encode_case ours-webp o.webp "$ours" photo.rgb $width $height webp 90 res/o.webp
encode_case vips-webp v.webp vips copy photo.v "res/v.webp[lossless,effort=4,Q=75]"
# shellcheck disable=SC2086
encode_case magick-webp m.webp convert $raw -define webp:lossless=true -define webp:method=4 -quality 75 res/m.webp

# AVIF at quality 80: ours is speed 10 (24 MP) with quantizer 13 on up to 4 threads.
encode_case ours-avif o.avif "$ours" photo.rgb $width $height avif 80 res/o.avif
encode_case vips-avif v.avif vips copy photo.v "res/v.avif[Q=80,effort=0,compression=av1]"
# shellcheck disable=SC2086
encode_case magick-avif m.avif convert $raw -quality 80 res/m.avif
encode_case avifenc-avif a.avif avifenc -s 10 -j 4 --min 13 --max 13 -y 420 photo.png res/a.avif
bench_rounds

size() { if [ -f "res/$1" ]; then stat -c %s "res/$1"; else echo -; fi; }
size_ratio() { if [ "$1" = - ] || [ "$2" = - ]; then echo -; else echo "scale=2; $1 / $2" | bc; fi; }
bench_header
for format in jpeg png webp avif; do
  ext=$format quality=90
  [ "$format" != jpeg ] || ext=jpg
  [ "$format" != avif ] || quality=80
  encode=$("$ours" photo.rgb $width $height $ext $quality res/e.$ext 2>/dev/null | sed -n 's/^encode //p') || encode=-
  rm -f res/e.$ext
  echo "$format: ours $(size o.$ext) bytes, encode only $encode s"
  for tool in vips magick avifenc; do
    case "$tool-$format" in avifenc-jpeg | avifenc-png | avifenc-webp) continue ;; esac
    first=$(echo $tool | cut -c1)
    bench_row "$tool-$format" "ours-$format" "$tool-$format"
    echo "  $(size $first.$ext) bytes, size/ours $(size_ratio "$(size $first.$ext)" "$(size o.$ext)")"
  done
done
