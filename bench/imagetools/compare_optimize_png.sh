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
# Each tool works on its own copy; times are the best of two runs, sizes
# are the output's bytes. Ratio columns: the peer's time / ours and our
# size / the peer's (below 1 means ours is smaller).
#
#   bench/imagetools/compare_optimize_png.sh [path to quorvanta] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release -j 4 --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
ours=${1:-$root/build/release/bin/quorvanta}
work=${2:-$(mktemp -d)}
[ -x "$ours" ] || { echo "missing $ours (build the release preset)" >&2; exit 1; }
for tool in optipng zopflipng advpng; do
  command -v $tool >/dev/null || { echo "missing $tool (apt-get install -y optipng zopfli advancecomp)" >&2; exit 1; }
done
ours=$(realpath "$ours")
cd "$work"
mkdir -p stub && printf '#!/bin/sh\nexit 1\n' > stub/ffmpeg && cp stub/ffmpeg stub/ffprobe && chmod +x stub/*
PATH="$work/stub:$PATH"
. "$root/bench/timing.sh"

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
printf '%-10s %-15s %9s %8s %10s %8s\n' file tool seconds t/ours bytes ours/sz
for f in ui1 ui2 shot3 p12; do
  src=$(size $f.png)
  for effort in fast balanced max; do
    t=$(best_seconds_fresh 2 "out" sh -c "mkdir -p out && '$ours' run tool.image.optimize_png --param effort=$effort $f.png --out-dir out")
    eval "t_$effort=$t"
    mkdir -p out && "$ours" run tool.image.optimize_png --param effort=$effort $f.png --out-dir out >/dev/null 2>&1 || true
    s=$(size "out/$f optimized.png" 2>/dev/null || echo "$src")
    eval "s_$effort=$s"
    rm -rf out
  done
  printf '%-10s %-15s %9s %8s %10s %8s\n' $f source - - "$src" -
  for effort in fast balanced max; do
    eval "printf '%-10s %-15s %9s %8s %10s %8s\n' $f ours-$effort \$t_$effort - \$s_$effort -"
  done
  peer() {  # name, our time for the comparable effort, our size, command...
    name=$1 ot=$2 os=$3
    shift 3
    t=$(best_seconds 2 sh -c "cp $f.png peer.png && $*")
    s=$(size peer.png)
    printf '%-10s %-15s %9s %8s %10s %8s\n' $f "$name" "$t" "$(ratio "$t" "$ot")" "$s" "$(ratio "$os" "$s")"
  }
  peer "optipng -o2" "$t_balanced" "$s_balanced" optipng -quiet -o2 peer.png
  if [ "$f" != p12 ]; then  # minutes on the 12 MP photo
    peer "optipng -o5" "$t_max" "$s_max" optipng -quiet -o5 peer.png
  fi
  peer "advpng -z4" "$t_max" "$s_max" advpng -q -z4 peer.png
  if [ "$f" = ui1 ] || [ "$f" = shot3 ]; then
    peer "zopflipng" "$t_max" "$s_max" "zopflipng -y -q peer.png peer.png"
  fi
done
