#!/bin/sh
# `quorvanta convert` of SVG files to PNG and to PDF (process start, the
# helper, encoding, validation and publication included) beside rsvg-convert
# and rsvg-convert -f pdf on the same files at the same size; interleaved rounds (bench/timing.sh).
# Ours is one raster page, the peer's PDF keeps the vectors.
#   bench/vector/compare_svg_convert.sh build/release
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
build=$(realpath "${1:-build/release}")
cli="$build/bin/quorvanta"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 "$root/bench/vector/make_svg_samples.py" "$dir"
cd "$dir"
# Fail early when anything is refused.
mkdir -p out
for f in icon00.svg map.svg; do "$cli" convert "$f" --to png --out-dir out >/dev/null; done
"$cli" convert map.svg --to pdf --out-dir out >/dev/null

for fmt in png pdf; do
  bench_case "icons_ours_$fmt" sh -c "for f in icon*.svg; do '$cli' convert \"\$f\" --to $fmt --out-dir out >/dev/null || exit 1; done"
  bench_case "icons_peer_$fmt" sh -c "for f in icon*.svg; do rsvg-convert -f $fmt -o out/peer.$fmt \"\$f\" || exit 1; done"
  bench_case "map_ours_$fmt" "$cli" convert map.svg --to "$fmt" --out-dir out
  bench_case "map_peer_$fmt" rsvg-convert -f "$fmt" -o "out/peer.$fmt" map.svg
done
bench_rounds
echo "map.svg: $(stat -c %s map.svg) bytes"
bench_header
for fmt in png pdf; do
  bench_row "40 icons to $fmt vs rsvg-convert" "icons_ours_$fmt" "icons_peer_$fmt"
  bench_row "map to $fmt vs rsvg-convert" "map_ours_$fmt" "map_peer_$fmt"
done
