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
# Every case runs RUNS times (default 3), ours and the peer's in turn; the
# table shows the medians and, for the times, the range (min-max). Ratio =
# median peer time / median our time, so above 1 means we are faster; our
# time includes the fsync of the output and its read-back validation. Memory
# ratio = our median peak / the peer's. Also the 24 MP previews of
# raster_bench beside vipsthumbnail (best of five).
#
#   [RUNS=n] bench/raster/compare_raster.sh [path to quorvanta] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release -j 4
# With STUB_FFMPEG=1 a failing `ffmpeg` stands first on PATH, which keeps the
# command line's FFmpeg discovery out of the timings.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
ours=${1:-$root/build/release/bin/quorvanta}
work=${2:-$(mktemp -d)}
[ -x "$ours" ] || { echo "missing $ours (build the release preset)" >&2; exit 1; }
ours=$(realpath "$ours")
bench=$(dirname "$ours")/raster_bench
mkdir -p "$work/out"
cd "$work"
if [ "${STUB_FFMPEG:-0}" = 1 ]; then
  mkdir -p stub && printf '#!/bin/sh\nexit 1\n' > stub/ffmpeg && cp stub/ffmpeg stub/ffprobe && chmod +x stub/*
  PATH="$work/stub:$PATH"
fi

ratio() { echo "scale=2; $1 / $2" | bc; }
# Runs a command; prints "seconds peak-KiB".
measure() { /usr/bin/time -f "%e %M" -o "$work/t" "$@" >/dev/null 2>&1 || echo "failed: $*" >&2; cat "$work/t"; }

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

runs=${RUNS:-3}
# The median of the numbers on standard input.
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
range() { sort -n | awk 'NR == 1 {lo = $1} {hi = $1} END {print lo "-" hi}'; }
printf '%-24s %6s %11s %6s %11s %7s %8s %8s %8s\n' case ours_s range peer_s range peer/us ours_MiB peer_MiB mem/peer
# Runs "ours" and "peer" (shell commands) $runs times in turn, each after
# "setup" empties the output folder, and prints one row.
compare() {  # name, setup, ours, peer
  : > "$work/o.txt"; : > "$work/p.txt"
  i=0
  while [ $i -lt "$runs" ]; do
    eval "$2"; measure sh -c "$3" >> "$work/o.txt"
    eval "$2"; measure sh -c "$4" >> "$work/p.txt"
    i=$((i + 1))
  done
  ot=$(cut -d' ' -f1 "$work/o.txt" | median); pt=$(cut -d' ' -f1 "$work/p.txt" | median)
  om=$(cut -d' ' -f2 "$work/o.txt" | median); pm=$(cut -d' ' -f2 "$work/p.txt" | median)
  printf '%-24s %6s %11s %6s %11s %7s %8s %8s %8s\n' "$1" "$ot" "$(cut -d' ' -f1 "$work/o.txt" | range)" \
    "$pt" "$(cut -d' ' -f1 "$work/p.txt" | range)" "$(ratio "$pt" "$ot")" \
    "$(echo "$om / 1024" | bc)" "$(echo "$pm / 1024" | bc)" "$(ratio "$om" "$pm")"
}
fresh='rm -rf out && mkdir out'
for pair in png:jpg jpg:png png:tiff tif:jpg webp:png; do
  from=${pair%%:*}; to=${pair##*:}
  opt=""
  [ "$to" = jpg ] && opt="[Q=90]"
  [ "$to" = png ] && opt="[compression=1,filter=all]"
  compare "24MP $from->$to" "$fresh" "'$ours' convert p24.$from --to $to --out-dir out" \
    "vips copy p24.$from 'out/v.$to$opt'"
done
compare "24MP png(filtered)->jpg" "$fresh" "'$ours' convert p24f.png --to jpg --out-dir out" \
  "vips copy p24f.png 'out/v.jpg[Q=90]'"
# The PNG files themselves at those settings: ours deflated in bands on
# several threads, vips's as one stream.
eval "$fresh"
"$ours" convert p24.jpg --to png --out-dir out >/dev/null 2>&1 && vips copy p24.jpg 'out/v.png[compression=1,filter=all]'
printf '%-24s %s bytes ours, %s vips\n' "24MP jpg->png file" "$(stat -c %s out/p24.png)" "$(stat -c %s out/v.png)"
compare "24MP jpg->avif (avifenc)" "$fresh" "'$ours' convert p24.jpg --to avif --out-dir out" \
  "avifenc -s 10 -j 4 --min 13 --max 13 --minalpha 13 --maxalpha 13 -y 420 p24.jpg out/a.avif"
compare "200x1MP png->jpg" "$fresh" "cd b200 && '$ours' convert \$(ls) --to jpg --out-dir ../out" \
  "cd b200 && ls | xargs -P 15 -I{} vips copy {} '../out/{}.jpg[Q=90]'"

# Previews are short: the best of five runs each, for JPEG and WebP inputs.
[ -x "$bench" ] || exit 0
now() { date +%s.%N; }
timed() { s=$(now); "$@" >/dev/null 2>&1; e=$(now); echo "$e - $s" | bc; }
best() {
  b=""
  for _ in 1 2 3 4 5; do
    t=$(timed "$@")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}
for from in jpg webp; do
  ours_s=$(best "$bench" preview "p24.$from" 512)
  thumb_s=$(best vipsthumbnail "p24.$from" --size 512 -o out/t.jpg)
  printf '%-22s %8s %8s %8s\n' "24MP $from preview" "$ours_s" "$thumb_s" "$(ratio "$thumb_s" "$ours_s")"
done
