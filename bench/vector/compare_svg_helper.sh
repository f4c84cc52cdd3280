#!/bin/sh
# quorvanta-svg-helper end to end (start, every check, the estimates, the
# render and the pixel file) beside rsvg-convert on the same files at the same
# size: 40 small icons, a 20 MB map and a text-heavy page; interleaved rounds (bench/timing.sh).
# rsvg-convert also encodes a PNG, which the helper never does.
#   bench/vector/compare_svg_helper.sh build/release
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
build=$(realpath "${1:-build/release}")
helper="$build/bin/quorvanta-svg-helper"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 "$root/bench/vector/make_svg_samples.py" "$dir"
cd "$dir"

# One request per file, its pixel file written into the round's fresh out/
# folder (the helper never replaces a file), so a timed round runs only
# helpers.
for f in *.svg; do
  printf '{"version":1,"input_path":"%s","output_path":"%s","input_bytes":67108864,"max_pixels":64000000,"max_dimension":16384,"max_alloc":1073741824,"scale":1,"white":false}' \
    "$dir/$f" "$dir/out/${f%.svg}.rgba" > "${f%.svg}.json"
done
# The first run must render every file (no refusal is timed).
mkdir -p out
for f in *.svg; do
  "$helper" --request-file "${f%.svg}.json" > response.json
  [ -s "out/${f%.svg}.rgba" ] || { echo "helper refused $f" >&2; exit 1; }
done

bench_case icons_ours sh -c "for f in icon*.json; do '$helper' --request-file \"\$f\" > response.json || exit 1; done"
bench_case icons_rsvg sh -c 'for f in icon*.svg; do rsvg-convert -o out/out.png "$f" || exit 1; done'
for name in map page; do
  bench_case "${name}_ours" sh -c "'$helper' --request-file $name.json > response.json"
  bench_case "${name}_rsvg" rsvg-convert -o out/out.png "$name.svg"
done
bench_rounds
bench_header
bench_row "40 icons of 24 x 24 vs rsvg-convert" icons_ours icons_rsvg
bench_row "map.svg ($(stat -c %s map.svg) bytes) vs rsvg (goal 0.83)" map_ours map_rsvg
bench_row "page.svg ($(stat -c %s page.svg) bytes) vs rsvg (goal 0.83)" page_ours page_rsvg
