#!/bin/sh
# The render model (with the checks it needs) beside rsvg-convert rendering
# the same files to PNG and xmllint --noout parsing them; best of three runs.
#   bench/vector/compare_svg_model.sh build/release [ICON_DIR]
# ICON_DIR (default /usr/share/icons/Adwaita/scalable) holds real icons: the
# model builds all of them in one process, xmllint parses all of them in one
# process, rsvg-convert runs once per icon (it takes one SVG per PNG).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
build=$(realpath "${1:-build/release}")
icons=${2:-/usr/share/icons/Adwaita/scalable}
bench="$build/bin/vector_svg_model_bench"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bench" generate "$dir"
cd "$dir"

# 1 GiB caller budget, as traced output gets.
names="paths icon-sheet text"
for name in $names; do
  bench_reported "${name}_ours" "$bench" build 1073741824 1 "$dir/$name.svg"
  bench_case "${name}_xmllint" xmllint --noout --huge "$name.svg"
  bench_case "${name}_rsvg" rsvg-convert -o out/out.png "$name.svg"
done
if [ -d "$icons" ]; then
  find "$icons" -name '*.svg' | sort > icons.txt
  names="$names icons"
  bench_reported icons_ours sh -c "'$bench' build 1073741824 1 \$(cat icons.txt)"
  bench_case icons_xmllint sh -c 'xmllint --noout $(cat icons.txt)'
  bench_case icons_rsvg sh -c 'for f in $(cat icons.txt); do rsvg-convert -o out/out.png "$f" || exit 1; done'
fi
bench_rounds
bench_header
for name in $names; do
  bench_row "$name model vs xmllint --noout" "${name}_ours" "${name}_xmllint"
  bench_row "$name model vs rsvg-convert" "${name}_ours" "${name}_rsvg"
done
