#!/bin/sh
# QR reading of a photo without a code: read and decode the photo, average it
# down to the analysis frame (at most 4032 x 3024 pixels' worth) and look for
# codes there. Timed on the photo-like 24
# megapixel JPEG (6000 x 4000, quality 90, frame 4276 x 2851) through
# imagetools_decode_qr_bench beside `vips resize` of the same JPEG to the same
# frame (linear kernel, written to a .v file so every pixel is computed).
# Each case runs three times; the best wall time and its peak resident memory
# (GNU time's %M) are kept. Ratio = the peer's time / ours (above 1 means we
# are faster).
#
#   bench/imagetools/compare_decode_qr.sh [build bin folder] [work folder]
#
# Build the release preset first: cmake --preset release &&
# cmake --build --preset release -j 4 --target imagetools_decode_qr_bench
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$root/build/release/bin}
work=${2:-$(mktemp -d)}
ours=$(realpath "$bin")/imagetools_decode_qr_bench
[ -x "$ours" ] || { echo "missing $ours (build the release preset)" >&2; exit 1; }
cd "$work"

. "$root/bench/imagetools/photo.sh"
[ -f p24.jpg ] || grainy_jpeg p24.jpg 6000 4000 10 3

. "$root/bench/timing.sh"
best() { best_time_memory 3 out "$@"; }

printf '%-40s %7s %7s %8s %9s %9s\n' case ours_s peer_s peer/us ours_MiB peer_MiB
set -- $(best "$ours" p24.jpg) $(best vips resize p24.jpg out/f.v 0.71275 --kernel linear)
printf '%-40s %7s %7s %8s %9s %9s\n' "24MP QR frame vs vips resize" "$1" "$3" "$(ratio "$3" "$1")" \
  "$(($2 / 1024))" "$(($4 / 1024))"
