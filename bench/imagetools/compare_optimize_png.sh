#!/bin/sh
# Lossless PNG optimisation through `quorvanta run tool.image.optimize_png`
# at "fast", "balanced" and "max" beside optipng -o2, optipng -o5, zopflipng
# and advpng -z4, in one run, on:
#   - two 1920 x 1080 UI captures (flat panels, text, an anti-aliased logo)
#     and a 1280 x 800 screenshot with a photo inset, as ImageMagick writes
#     them (zlib level 7);
#   - a photo-like 12 megapixel PNG (4000 x 3000, an enlarged plasma with
#     sensor-like grain), as vips writes it (zlib level 6).
# optipng -o5 is left out on the 12 MP photo (several minutes a run), and
# zopflipng runs on ui1 and shot3 only (on the gradient capture and the
# 12 MP photo it takes minutes; our "max" uses the exhaustive deflater only
# up to 2 MP, and ui2 is just above that).
# Each tool works on its own copy. The tools take turns: every round runs
# each of them once on a file, and RUNS rounds (3 unless set) give each
# time as the median and the range (min-max) of its runs (bench/timing.sh).
# Sizes are the output's bytes (the same every run). Ratio columns: the
# per-round peer's time / ours at the comparable effort ("balanced" beside optipng -o2,
# "max" beside the others), and our size / the peer's (below 1 means ours
# is smaller).
#
#   RUNS=3 FILES="ui1 ui2 shot3 p12" bench/imagetools/compare_optimize_png.sh [path to quorvanta] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release -j 4 --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace quorvanta "${1:-}" "${2:-}"
runs=${RUNS:-3}
files=${FILES:-ui1 ui2 shot3 p12}
for tool in optipng zopflipng advpng; do
  command -v $tool >/dev/null || { echo "missing $tool (apt-get install -y optipng zopfli advancecomp)" >&2; exit 1; }
done
mkdir -p stub && printf '#!/bin/sh\nexit 1\n' > stub/ffmpeg && cp stub/ffmpeg stub/ffprobe && chmod +x stub/*
PATH="$work/stub:$PATH"

if [ ! -f ui1.png ]; then
  convert -size 1920x1080 xc:'#f3f3f3' -fill '#2b579a' -draw 'rectangle 0,0 1919,48' -fill white \
    -draw 'rectangle 40,90 900,1040' -fill '#e81123' -draw 'circle 1500,300 1600,380' -depth 8 ui1.png
  convert -size 1920x1080 gradient:'#ffffff-#dde6f0' -fill '#0f6cbd' -draw 'roundrectangle 100,100 700,400 20,20' \
    -fill black -pointsize 28 -draw "text 150,500 'Quarterly report: every number in one place'" -depth 8 ui2.png
  convert -size 1280x800 xc:white -fill '#444444' -pointsize 20 -draw "text 40,60 'Photo inset below'" \
    \( -size 600x400 -seed 5 plasma:fractal \) -geometry +340+200 -composite -depth 8 shot3.png
  convert -size 1000x750 -seed 7 plasma:fractal -blur 0x2 -depth 8 base.png
  vips resize base.png big.v 4 --kernel cubic
  vips gaussnoise n.v 4000 3000 --sigma 8 --mean 0 && vips bandjoin "n.v n.v n.v" n3.v
  vips add big.v n3.v sum.v && vips cast sum.v c.v uchar && vips copy c.v p12.v --interpretation srgb
  vips copy p12.v p12.png
  rm -f base.png big.v n.v n3.v sum.v c.v p12.v
fi

size() { stat -c %s "$1"; }
size_ratio() { echo "scale=3; $1 / $2" | bc; }

# The tools run on a file, as "name|command"; $f is the file's base name and
# each tool leaves its output in res/NAME.png.
tools_for() {
  for effort in fast balanced max; do
    echo "ours-$effort|'$ours' run tool.image.optimize_png --param effort=$effort $f.png --out-dir out && mv 'out/$f optimized.png' res/ours-$effort.png"
  done
  echo "optipng -o2|cp $f.png res/optipng_-o2.png && optipng -quiet -o2 res/optipng_-o2.png"
  if [ "$f" != p12 ]; then  # minutes on the 12 MP photo
    echo "optipng -o5|cp $f.png res/optipng_-o5.png && optipng -quiet -o5 res/optipng_-o5.png"
  fi
  echo "advpng -z4|cp $f.png res/advpng_-z4.png && advpng -q -z4 res/advpng_-z4.png"
  if [ "$f" = ui1 ] || [ "$f" = shot3 ]; then
    echo "zopflipng|cp $f.png res/zopflipng.png && zopflipng -y -q res/zopflipng.png res/zopflipng.png"
  fi
}

rounds=$runs
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $runs rounds"
mkdir -p res
for f in $files; do
  bench_reset
  tools_for > tools.txt
  while IFS='|' read -r name command; do
    key=$(echo "$name" | tr ' ' _)
    bench_case "$key" sh -c "$command"
    bench_before "$key" rm -f "res/$key.png"
  done < tools.txt
  bench_rounds
  echo "$f: source $(size $f.png) bytes"
  bench_header
  while IFS='|' read -r name command; do
    key=$(echo "$name" | tr ' ' _)
    s=$(size "res/$key.png")
    case "$name" in
      ours-*) bench_row "$f $name" "$key" -; sr=- ;;
      "optipng -o2") bench_row "$f $name vs ours-balanced" ours-balanced "$key"
        sr=$(size_ratio "$(size res/ours-balanced.png)" "$s") ;;
      *) bench_row "$f $name vs ours-max" ours-max "$key"; sr=$(size_ratio "$(size res/ours-max.png)" "$s") ;;
    esac
    printf '  %s bytes, ours/size %s\n' "$s" "$sr"
  done < tools.txt
done
rm -f tools.txt
