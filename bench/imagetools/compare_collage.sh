#!/bin/sh
# Collage through `quorvanta run tool.image.collage` beside the peers a user
# would pick, in one run: 100 photo-like JPEGs of 12 megapixels (4000 x 3000,
# quality 90) into a 4000 x 3000 grid of 10 x 10 cells of 400 x 300:
#   - ours: layout "grid", gap 0, contain, white background, one 8-bit RGB
#     PNG (each source decoded twice, one at a time, Lanczos-3);
#   - ImageMagick: `montage -tile 10x10 -geometry 400x300+0+0`, with the
#     JPEG size hint 800x600 (Debian's policy caps its pixel cache at 1 GiB,
#     which 100 full-size photos overrun; the hint decodes at reduced size
#     like vips' shrink-on-load, so the peer does less work than we do);
#   - vips: `vips thumbnail` of each image to 400 x 300, then
#     `vips arrayjoin --across 10` into the PNG.
# Each case runs three times; the best wall time and its peak resident memory
# (GNU time's %M) are kept. Ratio = the peer's time / ours (above 1 means we
# are faster). Our time includes the fsync of the output and its read-back
# validation before publication.
#
#   bench/imagetools/compare_collage.sh [path to quorvanta] [work folder]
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
    vips wrap p12.v w.v --x $((i * 37)) --y $((i * 29)) && vips copy w.v "$f[Q=90]"
    i=$((i + 1))
  done
  rm -f p12.v w.v
fi
inputs=$(ls src/*.jpg)

best() {
  b=""
  for _ in 1 2 3; do
    rm -rf out && mkdir out
    /usr/bin/time -f "%e %M" -o "$work/t" "$@" >/dev/null 2>&1 || echo "failed: $*" >&2
    if [ -z "$b" ] || [ "$(echo "$(cut -d' ' -f1 "$work/t") < $(echo "$b" | cut -d' ' -f1)" | bc)" = 1 ]; then
      b=$(cat "$work/t")
    fi
  done
  echo "$b"
}
ratio() { echo "scale=2; $1 / $2" | bc; }
row() {
  name=$1 peer=$3
  set -- $2 $4
  printf '%-36s %7s %7s %8s %9s %9s\n' "$name vs $peer" "$1" "$3" "$(ratio "$3" "$1")" "$(($2 / 1024))" "$(($4 / 1024))"
}

printf '%-36s %7s %7s %8s %9s %9s\n' case ours_s peer_s peer/us ours_MiB peer_MiB
# shellcheck disable=SC2086
collage_ours=$(best "$ours" run tool.image.collage --param layout=grid --param width=4000 --param height=3000 \
  --param gap=0 --out-dir out $inputs)
# shellcheck disable=SC2086
collage_magick=$(best montage -define jpeg:size=800x600 $inputs -tile 10x10 -geometry 400x300+0+0 out/m.png)
collage_vips=$(best sh -c "for f in $(echo $inputs); do vips thumbnail \$f out/\$(basename \$f .jpg).v 400 --height 300; done \
  && vips arrayjoin \"\$(ls out/*.v | tr '\n' ' ')\" out/v.png --across 10")
row "100 x 12MP grid 4000x3000" "$collage_ours" vips "$collage_vips"
row "100 x 12MP grid 4000x3000" "$collage_ours" magick "$collage_magick"
