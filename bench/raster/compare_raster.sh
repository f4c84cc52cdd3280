#!/bin/sh
# Image conversions through `quorvanta convert` beside the peer a user would
# pick, in one run, on photo-like inputs (an ImageMagick plasma enlarged to
# 24 megapixels with sensor-like grain, so that nothing compresses away):
#   - 24 MP png->jpg, jpg->png, png->tiff, tiff->jpg, webp->png (and a PNG
#     with adaptive filters at zlib level 6 -> jpg) beside
#     `vips copy` at our settings (JPEG at quality 90, where both keep 4:4:4
#     and neither optimises its Huffman tables; PNG at zlib level 1 with
#     adaptive row filters, which vips writes only when asked: compression=1,
#     filter=all);
#   - 24 MP jpg->avif beside avifenc at our settings (speed 10 above 13 MP,
#     quantizer 13 for quality 80, 4 threads, 4:2:0);
#   - 200 x 1 MP png->jpg in one `quorvanta convert` call beside
#     `xargs -P 15` of vips;
#   - the peak resident memory of every run (GNU time's %M);
#   - the size of the 24 MP PNG each writes.
# Every case runs RUNS times (default 3), interleaved (bench/timing.sh); the
# table shows the medians and ranges of the times, the median of the
# per-round ratios peer time / our time (above 1 means we are faster) and
# both median peaks; our time includes the fsync of the output and its
# read-back validation. Also the 24 MP previews of raster_bench beside
# vipsthumbnail, in the same rounds.
#
#   [RUNS=n] bench/raster/compare_raster.sh [path to quorvanta] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release -j 4
# With STUB_FFMPEG=1 a failing `ffmpeg` stands first on PATH, which keeps the
# command line's FFmpeg discovery out of the timings.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace quorvanta "${1:-}" "${2:-}"
bench=$(dirname "$ours")/raster_bench
mkdir -p out
if [ "${STUB_FFMPEG:-0}" = 1 ]; then
  mkdir -p stub && printf '#!/bin/sh\nexit 1\n' > stub/ffmpeg && cp stub/ffmpeg stub/ffprobe && chmod +x stub/*
  PATH="$work/stub:$PATH"
fi


if [ ! -f p24.png ]; then
  convert -size 1500x1000 -seed 3 plasma:fractal -blur 0x2 -depth 8 base.png
  vips resize base.png big.v 4 --kernel cubic
  vips gaussnoise n.v 6000 4000 --sigma 10 --mean 0 && vips bandjoin "n.v n.v n.v" n3.v
  vips add big.v n3.v sum.v && vips cast sum.v c.v uchar && vips copy c.v p24.v --interpretation srgb
  vips copy p24.v p24.png && vips copy p24.v "p24.jpg[Q=90]" && vips copy p24.v p24.tif
  vips copy p24.v "p24.webp[Q=90]"
  # As most programs write PNG: adaptive row filters at zlib's default level.
  vips copy p24.v "p24f.png[compression=6,filter=all]"
  rm -f base.png big.v n.v n3.v sum.v c.v
fi
if [ ! -d b200 ]; then
  mkdir b200
  i=0
  while [ $i -lt 200 ]; do
    vips crop p24.v "b200/m$i.png" $(( (i * 197) % 5000 )) $(( (i * 131) % 3000 )) 1000 1000
    i=$((i + 1))
  done
fi

rounds=${RUNS:-3}
# pair NAME OURS PEER: both shell commands as cases of one row.
rows=0
pair() {
  rows=$((rows + 1))
  bench_case "ours$rows" sh -c "$2"
  bench_case "peer$rows" sh -c "$3"
  echo "$1" >"row$rows"
}
for pair in png:jpg jpg:png png:tiff tif:jpg webp:png; do
  from=${pair%%:*}; to=${pair##*:}
  opt=""
  [ "$to" = jpg ] && opt="[Q=90]"
  [ "$to" = png ] && opt="[compression=1,filter=all]"
  pair "24MP $from->$to" "'$ours' convert p24.$from --to $to --out-dir out" \
    "vips copy p24.$from 'out/v.$to$opt'"
done
pair "24MP png(filtered)->jpg" "'$ours' convert p24f.png --to jpg --out-dir out" \
  "vips copy p24f.png 'out/v.jpg[Q=90]'"
pair "24MP jpg->avif (avifenc)" "'$ours' convert p24.jpg --to avif --out-dir out" \
  "avifenc -s 10 -j 4 --min 13 --max 13 --minalpha 13 --maxalpha 13 -y 420 p24.jpg out/a.avif"
# The floor of ours: the same encode, then the decode of its file that our
# read-back makes before publication.
pair "24MP jpg->avif (floor: avifenc, then avifdec)" "'$ours' convert p24.jpg --to avif --out-dir out" \
  "avifenc -s 10 -j 4 --min 13 --max 13 --minalpha 13 --maxalpha 13 -y 420 p24.jpg out/a.avif && avifdec -j 4 out/a.avif out/a.y4m"
pair "200x1MP png->jpg" "cd b200 && '$ours' convert \$(ls) --to jpg --out-dir ../out" \
  "cd b200 && ls | xargs -P 15 -I{} vips copy {} '../out/{}.jpg[Q=90]'"

# Previews are short, for JPEG and WebP inputs.
if [ -x "$bench" ]; then
  for from in jpg webp; do
    rows=$((rows + 1))
    bench_case "ours$rows" "$bench" preview "p24.$from" 512
    bench_case "peer$rows" vipsthumbnail "p24.$from" --size 512 -o out/t.jpg
    echo "24MP $from preview (vipsthumbnail)" >"row$rows"
  done
fi
bench_rounds

# The PNG files themselves at those settings: ours deflated in bands on
# several threads, vips's as one stream.
rm -rf out && mkdir out
"$ours" convert p24.jpg --to png --out-dir out >/dev/null 2>&1 && vips copy p24.jpg 'out/v.png[compression=1,filter=all]'
printf '%-24s %s bytes ours, %s vips\n' "24MP jpg->png file" "$(stat -c %s out/p24.png)" "$(stat -c %s out/v.png)"
bench_header
i=0
while [ $i -lt $rows ]; do
  i=$((i + 1))
  bench_row "$(cat "row$i")" "ours$i" "peer$i"
  rm -f "row$i"
done
