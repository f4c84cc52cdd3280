#!/bin/sh
# Encodes one 24-megapixel photo-like image to JPEG, PNG, lossless WebP and
# AVIF with our encoders, vips and ImageMagick at comparable settings, and
# prints each tool's time and size as a ratio to ours. One run, side by side.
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

now() { date +%s.%N; }

# time_run <label> <output> <command...>: prints "label seconds bytes
# [encode seconds]"; the last only for our tool, which reports it.
time_run() {
  label=$1; out=$2; shift 2
  rm -f "$out"
  start=$(now)
  said=$("$@" 2>/dev/null) || { echo "$label failed" >&2; echo "$label - -"; return; }
  end=$(now)
  echo "$label $(echo "$end - $start" | bc) $(stat -c %s "$out") $(echo "$said" | sed -n 's/^encode //p')"
}

raw="-size ${width}x${height} -depth 8 rgb:photo.rgb"
{
  time_run ours-jpeg o.jpg "$ours" photo.rgb $width $height jpg 90 o.jpg
  time_run vips-jpeg v.jpg vips copy photo.v "v.jpg[Q=90,subsample-mode=on]"
  # shellcheck disable=SC2086
  time_run magick-jpeg m.jpg convert $raw -quality 90 -sampling-factor 4:2:0 m.jpg

  time_run ours-png o.png "$ours" photo.rgb $width $height png 90 o.png
  time_run vips-png v.png vips copy photo.v "v.png[compression=1,filter=all]"
  # shellcheck disable=SC2086
  time_run magick-png m.png convert $raw -define png:compression-level=1 -define png:compression-filter=5 m.png

  time_run ours-webp o.webp "$ours" photo.rgb $width $height webp 90 o.webp
  time_run vips-webp v.webp vips copy photo.v "v.webp[lossless,effort=4,Q=75]"
  # shellcheck disable=SC2086
  time_run magick-webp m.webp convert $raw -define webp:lossless=true -define webp:method=4 -quality 75 m.webp

  # AVIF at quality 80: ours is speed 10 (24 MP) with quantizer 13 on up to 4 threads.
  time_run ours-avif o.avif "$ours" photo.rgb $width $height avif 80 o.avif
  time_run vips-avif v.avif vips copy photo.v "v.avif[Q=80,effort=0,compression=av1]"
  # shellcheck disable=SC2086
  time_run magick-avif m.avif convert $raw -quality 80 m.avif
  time_run avifenc-avif a.avif avifenc -s 10 -j 4 --min 13 --max 13 -y 420 photo.png a.avif
} > results.txt 2>errors.txt || true

awk '
  { t[$1] = $2; s[$1] = $3; if (NF > 3) e[$1] = $4 }
  END {
    printf "%-14s %10s %12s %10s %10s %14s\n", "run", "seconds", "bytes", "time/ours", "size/ours", "encode only"
    n = split("jpeg png webp avif", fmts, " ")
    for (i = 1; i <= n; i++) {
      f = fmts[i]; base = "ours-" f
      split("ours vips magick avifenc", tools, " ")
      for (j = 1; j <= 4; j++) {
        k = tools[j] "-" f
        if (!(k in t)) continue
        if (t[k] == "-" || t[base] == "-" || t[base] == 0) { printf "%-14s %10s %12s\n", k, t[k], s[k]; continue }
        printf "%-14s %10.2f %12d %10.2f %10.2f %14s\n", k, t[k], s[k], t[k] / t[base], s[k] / s[base], (k in e) ? e[k] : ""
      }
    }
  }' results.txt
