#!/bin/sh
# Collage through `quorvanta run tool.image.collage` beside the peers a user
# would pick, in one run: 100 photo-like JPEGs of 12 megapixels (4000 x 3000,
# quality 90) into a 4000 x 3000 grid of 10 x 10 cells of 400 x 300:
#   - ours: layout "grid", gap 0, contain, white background, one 8-bit RGB
#     PNG (each JPEG measured from its header, then decoded once at full
#     size, one at a time, and resampled with Lanczos-3);
#   - ImageMagick: `montage -tile 10x10 -geometry 400x300+0+0`, with the
#     JPEG size hint 800x600 (Debian's policy caps its pixel cache at 1 GiB,
#     which 100 full-size photos overrun; the hint decodes at reduced size
#     like vips' shrink-on-load, so the peer does less work than we do);
#   - vips: `vips thumbnail` of each image to 400 x 300, then
#     `vips arrayjoin --across 10` into the PNG.
# The three tools run in interleaved rounds (ROUNDS, default 5; the machine may
# be shared). Printed per tool: the median wall time with its range and the
# median peak resident memory (GNU time's %M) with its range; per peer: the
# median of the per-round ratios peer / ours (above 1 means we are faster)
# with their range. Our time includes the fsync of the output and its
# read-back validation before publication. Every run must leave its PNG.
#
#   [ROUNDS=5] bench/imagetools/compare_collage.sh [path to quorvanta] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release -j 4 --target quorvanta
# The work folder holds about 400 MB of sources; delete it afterwards.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
ours=${1:-$root/build/release/bin/quorvanta}
work=${2:-$(mktemp -d)}
[ -x "$ours" ] || { echo "missing $ours (build the release preset)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "missing GNU time (apt-get install -y time)" >&2; exit 1; }
ours=$(realpath "$ours")
cd "$work"

if [ ! -f src/p099.jpg ]; then
  mkdir -p src
  . "$root/bench/imagetools/photo.sh"
  grainy_photo p12.v 4000 3000 8 5
  i=0
  while [ $i -lt 100 ]; do
    # Each source differs: a shifted crop of the wrapped base picture.
    f=$(printf 'src/p%03d.jpg' $i)
    vips wrap p12.v w.v --x $((i * 37)) --y $((i * 29)) && vips copy w.v "${f}[Q=90]"
    i=$((i + 1))
  done
  rm -f p12.v w.v
fi
inputs=$(ls src/*.jpg)

# One timed run in a fresh out/: prints "seconds peak_KiB"; fails unless the
# run succeeded and left a PNG there.
timed() {
  rm -rf out && mkdir out
  if ! /usr/bin/time -f "%e %M" -o "$work/t" "$@" >/dev/null 2>"$work/err"; then
    echo "failed: $*" >&2; cat "$work/err" >&2; exit 1
  fi
  [ -n "$(find out -name '*.png' -size +0 -print -quit)" ] || { echo "no PNG from: $*" >&2; exit 1; }
  cat "$work/t"
}
summary() {  # stdin: numbers; prints "median (min-max)"
  sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.2f (%.2f-%.2f)", m, v[1], v[NR] }'
}
# shellcheck disable=SC2086
ours_run() {
  timed "$ours" run tool.image.collage --param layout=grid --param width=4000 --param height=3000 \
    --param gap=0 --out-dir out $inputs
  [ "$(vipsheader -f width out/*.png)x$(vipsheader -f height out/*.png)" = 4000x3000 ] ||
    { echo "our collage is not 4000 x 3000" >&2; exit 1; }
}
# shellcheck disable=SC2086
magick_run() { timed montage -define jpeg:size=800x600 $inputs -tile 10x10 -geometry 400x300+0+0 out/m.png; }
vips_run() {
  timed sh -c "for f in $(echo $inputs); do vips thumbnail \$f out/\$(basename \$f .jpg).v 400 --height 300; done \
    && vips arrayjoin \"\$(ls out/*.v | tr '\n' ' ')\" out/v.png --across 10"
}

: >"$work/times"
r=0
while [ $r -lt "${ROUNDS:-5}" ]; do
  r=$((r + 1))
  for tool in ours vips magick; do
    res=$("${tool}_run")
    echo "$r $tool $res" >>"$work/times"
  done
done
column() { awk -v t="$1" -v c="$2" '$2 == t { print $c }' "$work/times"; }
ratios() {  # per round: peer seconds / our seconds
  awk -v p="$1" '$2 == "ours" { o[$1] = $3 } $2 == p { q[$1] = $3 } END { for (k in o) print q[k] / o[k] }' "$work/times"
}
echo "100 x 12 MP JPEG into a 4000 x 3000 grid, ${ROUNDS:-5} interleaved rounds"
for tool in ours vips magick; do
  printf '%-7s %s s, peak %s MiB\n' "$tool" "$(column $tool 3 | summary)" \
    "$(column $tool 4 | awk '{ print $1 / 1024 }' | summary)"
done
echo "vips/ours   $(ratios vips | summary)"
echo "magick/ours $(ratios magick | summary)"
