#!/bin/sh
# `quorvanta convert` of SVG files to PNG and to PDF (process start, the
# helper, encoding, validation and publication included) beside rsvg-convert
# and rsvg-convert -f pdf on the same files at the same size; best of three.
# Ours is one raster page, the peer's PDF keeps the vectors.
#   bench/vector/compare_svg_convert.sh build/release
set -eu
build=${1:-build/release}
cli="$build/bin/quorvanta"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$0")/timing.sh"
python3 "$(dirname "$0")/make_svg_samples.py" "$dir"
mkdir "$dir/out"

ours_all() { fmt=$1; shift; for f in "$@"; do "$cli" convert "$f" --to "$fmt" --out-dir "$dir/out" >/dev/null; done; }
peer_all() {
  fmt=$1; shift
  for f in "$@"; do rsvg-convert -f "$fmt" -o "$dir/out/peer.$fmt" "$f"; done
}
# Fail early when anything is refused.
ours_all png "$dir/icon00.svg" "$dir/map.svg"
ours_all pdf "$dir/map.svg"

for fmt in png pdf; do
  ours=$(best_of_three ours_all "$fmt" "$dir"/icon*.svg)
  peer=$(best_of_three peer_all "$fmt" "$dir"/icon*.svg)
  awk -v f="$fmt" -v o="$ours" -v p="$peer" \
    'BEGIN { printf "40 icons to %s: quorvanta %.3fs, rsvg-convert %.3fs, peer/ours %.2f\n", f, o, p, p / o }'
  ours=$(best_of_three ours_all "$fmt" "$dir/map.svg")
  peer=$(best_of_three peer_all "$fmt" "$dir/map.svg")
  awk -v f="$fmt" -v s="$(stat -c %s "$dir/map.svg")" -v o="$ours" -v p="$peer" \
    'BEGIN { printf "map (%d bytes) to %s: quorvanta %.3fs, rsvg-convert %.3fs, peer/ours %.2f\n", s, f, o, p, p / o }'
  rm -f "$dir"/out/*
done
