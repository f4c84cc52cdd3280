#!/bin/sh
# The SVG document checks beside xmllint --noout (parsing only) and
# rsvg-convert (parsing and rendering) on the same generated files. Interleaved
# rounds (bench/timing.sh); the checks time themselves (one run a round).
#   bench/vector/compare_svg_checks.sh build/release
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
build=$(realpath "${1:-build/release}")
bench="$build/bin/vector_svg_check_bench"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bench" generate "$dir"
cd "$dir"

# The paths file fits the default budget of traced output (1 GiB caller
# budget); the fan-out file expands to about 920,000 instances and needs a
# larger one (8 GiB caller budget, 4 GiB for the checks).
for case in "paths.svg 1073741824" "fan-out.svg 8589934592"; do
  set -- $case
  name=${1%.svg}
  bench_reported "${name}_ours" "$bench" check "$dir/$1" "$2" 1
  bench_case "${name}_xmllint" xmllint --noout --huge "$1"
  bench_case "${name}_rsvg" rsvg-convert -o out/out.png "$1"
done
bench_rounds
bench_header
for file in paths.svg fan-out.svg; do
  name=${file%.svg}
  bench_row "$file ($(stat -c %s "$file") bytes) vs xmllint --noout" "${name}_ours" "${name}_xmllint"
  bench_row "$file vs rsvg-convert" "${name}_ours" "${name}_rsvg"
done
