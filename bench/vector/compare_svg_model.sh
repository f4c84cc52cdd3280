#!/bin/sh
# The render model (with the checks it needs) beside rsvg-convert rendering
# the same files to PNG and xmllint --noout parsing them; best of three runs.
#   bench/vector/compare_svg_model.sh build/release [ICON_DIR]
# ICON_DIR (default /usr/share/icons/Adwaita/scalable) holds real icons: the
# model builds all of them in one process, xmllint parses all of them in one
# process, rsvg-convert runs once per icon (it takes one SVG per PNG).
set -eu
build=${1:-build/release}
icons=${2:-/usr/share/icons/Adwaita/scalable}
bench="$build/bin/vector_svg_model_bench"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bench" generate "$dir"

. "$(dirname "$0")/timing.sh"

rsvg_each() {
  for f in "$@"; do rsvg-convert -o "$dir/out.png" "$f"; done
}

report() {
  awk -v f="$1" -v n="$2" -v o="$3" -v x="$4" -v r="$5" \
    'BEGIN { printf "%s (%s): model %.3fs, xmllint --noout %.3fs (ratio %.2f), rsvg-convert %.3fs (ratio %.2f)\n", f, n, o, x, o / x, r, o / r }'
}

# 1 GiB caller budget, as traced output gets.
for name in paths.svg icon-sheet.svg text.svg; do
  file="$dir/$name"
  ours=$("$bench" build 1073741824 3 "$file")
  xmllint_time=$(best_of_three xmllint --noout --huge "$file")
  rsvg_time=$(best_of_three rsvg-convert -o "$dir/out.png" "$file")
  report "$name" "$(stat -c %s "$file") bytes" "$ours" "$xmllint_time" "$rsvg_time"
done

if [ -d "$icons" ]; then
  find "$icons" -name '*.svg' | sort > "$dir/icons.txt"
  count=$(wc -l < "$dir/icons.txt")
  # shellcheck disable=SC2046
  ours=$("$bench" build 1073741824 3 $(cat "$dir/icons.txt"))
  # shellcheck disable=SC2046
  xmllint_time=$(best_of_three xmllint --noout $(cat "$dir/icons.txt"))
  # shellcheck disable=SC2046
  rsvg_time=$(best_of_three rsvg_each $(cat "$dir/icons.txt"))
  report "$icons" "$count icons" "$ours" "$xmllint_time" "$rsvg_time"
fi
