#!/bin/sh
# HEIC, AVIF and QR reading through the built quorvanta against Debian's own
# tools, on a photo-like 12 megapixel picture (4032 x 3024, grain so that
# nothing compresses away):
#   HEIC -> JPEG        heif-convert -q 90 (libheif's decode, libjpeg's encode)
#   JPEG -> HEIC        heif-enc -q 80 (our quality 0.8)
#   AVIF -> PNG         avifdec
#   QR in the photo     zbarimg (zbar-tools)
# Each case runs three times; the best wall time and its peak resident memory
# (GNU time's %M) are kept. Ratio = the peer's time / ours (above 1 means we
# are faster); memory = ours / the peer's.
#
#   bench/imaging/compare_heic.sh [build bin folder] [work folder]
#
# Build the release preset first: cmake --preset release &&
# cmake --build --preset release -j 4 --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$root/build/release/bin}
work=${2:-$(mktemp -d)}
ours=$(realpath "$bin")/quorvanta
[ -x "$ours" ] || { echo "missing $ours (build the release preset)" >&2; exit 1; }
cd "$work"

. "$root/bench/imagetools/photo.sh"
[ -f photo.jpg ] || grainy_jpeg photo.jpg 4032 3024 6 5
[ -f photo.png ] || vips copy photo.jpg photo.png
[ -f photo.heic ] || heif-enc -q 80 photo.png -o photo.heic >/dev/null
[ -f photo.avif ] || avifenc -j 4 photo.png photo.avif >/dev/null
if [ ! -f code.jpg ]; then
  qrencode -s 12 -o qr.png 'https://example.org/bench?code=4032x3024'
  convert photo.jpg \( qr.png -background white -rotate 10 \) -gravity center -composite -quality 90 code.jpg
fi

. "$root/bench/timing.sh"
best() { best_time_memory 3 out "$@"; }
row() {  # name, peer result, our result
  printf '%-16s peer %6ss %7s KiB   ours %6ss %7s KiB   time ratio %s   memory %s\n' "$1" \
    "$(echo "$2" | cut -d' ' -f1)" "$(echo "$2" | cut -d' ' -f2)" "$(echo "$3" | cut -d' ' -f1)" \
    "$(echo "$3" | cut -d' ' -f2)" "$(ratio "$(echo "$2" | cut -d' ' -f1)" "$(echo "$3" | cut -d' ' -f1)")" \
    "$(ratio "$(echo "$3" | cut -d' ' -f2)" "$(echo "$2" | cut -d' ' -f2)")"
}

# The QR tool hands its text to the clipboard: a private X server for it.
Xvfb :97 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY=:97
sleep 1

peer=$(best heif-convert -q 90 photo.heic out/p.jpg)
mine=$(best "$ours" convert photo.heic --to jpg --out-dir out)
row "HEIC -> JPEG" "$peer" "$mine"
peer=$(best heif-enc -q 80 photo.jpg -o out/p.heic)
mine=$(best "$ours" convert photo.jpg --to heic --out-dir out)
row "JPEG -> HEIC" "$peer" "$mine"
peer=$(best avifdec photo.avif out/p.png)
mine=$(best "$ours" convert photo.avif --to png --out-dir out)
row "AVIF -> PNG" "$peer" "$mine"
peer=$(best zbarimg -q code.jpg)
mine=$(best "$ours" run tool.image.decode_qr code.jpg)
row "QR reading" "$peer" "$mine"
