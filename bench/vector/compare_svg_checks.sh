#!/bin/sh
# The SVG document checks beside xmllint --noout (parsing only) and
# rsvg-convert (parsing and rendering) on the same generated files. One run
# each, best of three; prints seconds and the ratios.
#   bench/vector/compare_svg_checks.sh build/release
set -eu
build=${1:-build/release}
bench="$build/bin/vector_svg_check_bench"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bench" generate "$dir"

. "$(dirname "$0")/timing.sh"

# The paths file fits the default budget of traced output (1 GiB caller
# budget); the fan-out file expands to about 920,000 instances and needs a
# larger one (8 GiB caller budget, 4 GiB for the checks).
for case in "paths.svg 1073741824" "fan-out.svg 8589934592"; do
  set -- $case
  file="$dir/$1"
  ours=$("$bench" check "$file" "$2" 3)
  xmllint_time=$(best_of_three xmllint --noout --huge "$file")
  rsvg_time=$(best_of_three rsvg-convert -o "$dir/out.png" "$file")
  awk -v f="$1" -v n="$(stat -c %s "$file")" -v o="$ours" -v x="$xmllint_time" -v r="$rsvg_time" \
    'BEGIN { printf "%s (%s bytes): checks %.3fs, xmllint --noout %.3fs (ratio %.2f), rsvg-convert %.3fs (ratio %.2f)\n", f, n, o, x, o / x, r, o / r }'
done
