#!/bin/sh
# Times conversions of 12 and 24 megapixel images through the built-in raster
# engine (decode, encode, read-back validation) beside `vips copy` and
# ImageMagick `convert`, and 24 MP previews of at most 512 px beside
# `vipsthumbnail` (JPEG and WebP). Prints each tool's time as a ratio to ours:
# one run per conversion, the best of five per preview.
#
#   bench/raster/compare_raster.sh [path to raster_bench] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release --target raster_bench
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
ours=${1:-$root/build/release/bin/raster_bench}
work=${2:-$(mktemp -d)}
[ -x "$ours" ] || { echo "missing $ours (build the release preset)" >&2; exit 1; }
ours=$(realpath "$ours")
mkdir -p "$work/out"
cd "$work"

now() { date +%s.%N; }
ratio() { echo "scale=2; $1 / $2" | bc; }
timed() { s=$(now); "$@" >/dev/null 2>&1; e=$(now); echo "$e - $s" | bc; }

make_photo() {  # name width height
  [ -f "$1.png" ] && return
  vips perlin c.v "$2" "$3" --cell-size 500 && vips linear c.v c8.v 100 128 --uchar
  vips bandjoin "c8.v c8.v c8.v" "$1.v" && vips copy "$1.v" "$1.png[compression=1]"
  vips copy "$1.v" "$1.jpg[Q=90]"
  rm -f c.v c8.v "$1.v"
}

make_photo p12 4000 3000
make_photo p24 6000 4000

printf '%-18s %10s %10s %10s %8s %8s\n' case ours_s vips_s convert_s vips/us conv/us
for size in p12 p24; do
  for pair in jpg:png png:jpg jpg:webp png:tiff; do
    from=${pair%%:*}; to=${pair##*:}
    rm -f out/.quorvanta-* out/x.$to
    ours_s=$(timed "$ours" convert "convert.$from.$to" "$size.$from" "$from" out)
    vopt=""; [ "$to" = webp ] && vopt="[lossless]"
    vips_s=$(timed vips copy "$size.$from" "out/x.$to$vopt")
    copt=""; [ "$to" = webp ] && copt="-define webp:lossless=true"
    conv_s=$(timed convert "$size.$from" $copt "out/x.$to")
    printf '%-18s %10s %10s %10s %8s %8s\n' "$size $from->$to" "$ours_s" "$vips_s" "$conv_s" \
      "$(ratio "$vips_s" "$ours_s")" "$(ratio "$conv_s" "$ours_s")"
  done
done
# Previews are short: the best of five runs each, for JPEG and WebP inputs.
best() {  # runs the command five times, prints the shortest time
  b=""
  for _ in 1 2 3 4 5; do
    t=$(timed "$@")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}
[ -f p24.webp ] || vips copy p24.png "p24.webp[Q=90]"
for from in jpg webp; do
  ours_s=$(best "$ours" preview "p24.$from" 512)
  thumb_s=$(best vipsthumbnail "p24.$from" --size 512 -o out/t.jpg)
  printf '%-18s %10s %10s %10s %8s\n' "p24 $from preview 512" "$ours_s" "$thumb_s" "-" "$(ratio "$thumb_s" "$ours_s")"
done
