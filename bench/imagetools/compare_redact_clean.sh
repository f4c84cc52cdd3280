#!/bin/sh
# Redaction and clean for sharing through `quorvanta run` beside the peers a
# user would pick, in one run, on the photo-like 24 megapixel JPEG of
# compare_crop.sh (6000 x 4000, quality 90):
#   - a blurred 1000 x 1000 region at the top-left corner (mode blur, blur 0:
#     σ = 80 through the three-box blur, margin 243 px) saved at quality 95,
#     beside ImageMagick `-region 1000x1000+0+0 -blur 0x8 -quality 95` (our
#     smallest σ for a region this size is 80; the three-box blur costs the
#     same at any σ, ImageMagick's kernel grows with it);
#   - a solid 1000 x 1000 region beside ImageMagick `-fill black -draw rectangle`;
#   - clean for sharing of the same photo loaded by exiftool with GPS, camera
#     tags, XMP, IPTC and a comment, to JPEG at quality 95, beside `mat2` on a
#     copy of the same file.
# Each case runs three times; the best wall time and its peak resident memory
# (GNU time's %M) are kept. Ratio = the peer's time / ours (above 1 means we
# are faster). Our time includes the output's fsync, its read-back
# validation and, for clean for sharing, the metadata walk before publication.
#
#   bench/imagetools/compare_redact_clean.sh [path to quorvanta] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release -j 4 --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
ours=${1:-$root/build/release/bin/quorvanta}
work=${2:-$(mktemp -d)}
[ -x "$ours" ] || { echo "missing $ours (build the release preset)" >&2; exit 1; }
command -v mat2 >/dev/null || { echo "missing mat2 (apt-get install -y mat2)" >&2; exit 1; }
ours=$(realpath "$ours")
cd "$work"
mkdir -p stub && printf '#!/bin/sh\nexit 1\n' > stub/ffmpeg && cp stub/ffmpeg stub/ffprobe && chmod +x stub/*
PATH="$work/stub:$PATH"

. "$root/bench/imagetools/photo.sh"
[ -f p24.jpg ] || grainy_jpeg p24.jpg 6000 4000 10 3
if [ ! -f tagged.jpg ]; then
  cp p24.jpg tagged.jpg
  exiftool -q -overwrite_original -GPSLatitude=48.85 -GPSLatitudeRef=N -GPSLongitude=2.35 -GPSLongitudeRef=E \
    -Make=Canon -Model=EOS -SerialNumber=12345 -XMP:Creator=me -IPTC:Keywords=private -Comment=hello tagged.jpg
fi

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
  printf '%-34s %7s %7s %8s %9s %9s\n' "$name vs $peer" "$1" "$3" "$(ratio "$3" "$1")" "$(($2 / 1024))" "$(($4 / 1024))"
}

printf '%-34s %7s %7s %8s %9s %9s\n' case ours_s peer_s peer/us ours_MiB peer_MiB
region='regions=[{"rect":{"x":0,"y":0,"width":1000,"height":1000}}]'
blur_ours=$(best "$ours" run tool.image.redact --param "$region" --param mode=blur --param blur=0 p24.jpg --out-dir out)
blur_magick=$(best convert p24.jpg -region 1000x1000+0+0 -blur 0x8 +region -quality 95 out/m.jpg)
row "24MP blur 1000x1000" "$blur_ours" magick "$blur_magick"
solid_ours=$(best "$ours" run tool.image.redact --param "$region" p24.jpg --out-dir out)
solid_magick=$(best convert p24.jpg -fill black -draw "rectangle 0,0 999,999" -quality 95 out/m.jpg)
row "24MP solid 1000x1000" "$solid_ours" magick "$solid_magick"
clean_ours=$(best "$ours" run tool.image.clean_for_sharing --param 'regions=[]' tagged.jpg --out-dir out)
clean_mat2=$(best sh -c "cp tagged.jpg out/copy.jpg && mat2 out/copy.jpg")
row "24MP clean for sharing" "$clean_ours" mat2 "$clean_mat2"
