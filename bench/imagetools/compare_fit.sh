#!/bin/sh
# Fit to canvas through `quorvanta recipe square-photo` beside the peers a
# user would pick, in one run, on the photo-like 24 megapixel JPEG of
# compare_crop.sh (6000 x 4000, quality 90):
#   - ours: fill to 1080 x 1080 around the centre with Lanczos-3, JPEG at
#     quality 90 searched down to 70 under 1,900,000 bytes, metadata dropped;
#   - vips: `vips thumbnail ... 1080 --height 1080 --crop centre` then
#     `jpegoptim --size=1900k`;
#   - ImageMagick: `-resize 1080x1080^ -gravity center -extent 1080x1080
#     -define jpeg:extent=1900kb`;
#   - the Lanczos resampler alone: `tool.image.fit` with fit "inside" to
#     1920 px, PNG-free JPEG output, beside `vips resize --kernel lanczos3`.
# Each case runs three times; the best wall time and its peak resident memory
# (GNU time's %M) are kept. Ratio = the peer's time / ours (above 1 means we
# are faster). Our time includes the fsync of the output and its read-back
# validation before publication.
#
#   bench/imagetools/compare_fit.sh [path to quorvanta] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release -j 4 --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
ours=${1:-$root/build/release/bin/quorvanta}
work=${2:-$(mktemp -d)}
[ -x "$ours" ] || { echo "missing $ours (build the release preset)" >&2; exit 1; }
command -v jpegoptim >/dev/null || { echo "missing jpegoptim (apt-get install -y jpegoptim)" >&2; exit 1; }
ours=$(realpath "$ours")
cd "$work"
mkdir -p stub && printf '#!/bin/sh\nexit 1\n' > stub/ffmpeg && cp stub/ffmpeg stub/ffprobe && chmod +x stub/*
PATH="$work/stub:$PATH"

. "$root/bench/imagetools/photo.sh"
[ -f p24.jpg ] || grainy_jpeg p24.jpg 6000 4000 10 3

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
cp p24.jpg in.jpg
square_ours=$(best sh -c "'$ours' recipe square-photo in.jpg --out-dir out && ls out | grep -q square")
square_vips=$(best sh -c "vips thumbnail in.jpg out/v.jpg 1080 --height 1080 --crop centre && jpegoptim -q --size=1900k out/v.jpg")
square_magick=$(best convert in.jpg -resize '1080x1080^' -gravity center -extent 1080x1080 \
  -define jpeg:extent=1900kb out/m.jpg)
row "24MP square-photo recipe" "$square_ours" vips "$square_vips"
row "24MP square-photo recipe" "$square_ours" magick "$square_magick"
inside_ours=$(best sh -c "'$ours' run tool.image.fit --param fit=inside --param width=1920 --param height=1920 \
  --param quality=95 --param quality_min=95 in.jpg --out-dir out")
inside_vips=$(best vips resize in.jpg 'out/v.jpg[Q=95]' 0.32 --kernel lanczos3)
row "24MP Lanczos-3 to 1920 px" "$inside_ours" vips "$inside_vips"
