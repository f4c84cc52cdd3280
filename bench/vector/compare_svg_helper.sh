#!/bin/sh
# quorvanta-svg-helper end to end (start, every check, the estimates, the
# render and the pixel file) beside rsvg-convert on the same files at the same
# size: 40 small icons, a 20 MB map and a text-heavy page; best of three.
# rsvg-convert also encodes a PNG, which the helper never does.
#   bench/vector/compare_svg_helper.sh build/release
set -eu
build=${1:-build/release}
helper="$build/bin/quorvanta-svg-helper"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$0")/timing.sh"

python3 "$(dirname "$0")/make_svg_samples.py" "$dir"

# Requests written ahead: one per file and round, each with a pixel file of
# its own (the helper never replaces one), so a timed round runs only
# helpers. Each best_of_three runs in a subshell: rounds 2 to 4 per file.
round=0
write_requests() {
  for r in 1 2 3 4; do
    for f in "$@"; do
      base=$(basename "$f" .svg)
      printf '{"version":1,"input_path":"%s","output_path":"%s","input_bytes":67108864,"max_pixels":64000000,"max_dimension":16384,"max_alloc":1073741824,"scale":1,"white":false}' \
        "$f" "$dir/$base-$r.rgba" >"$dir/$base-$r.json"
    done
  done
}
helpers() {
  round=$((round + 1))
  for f in "$@"; do "$helper" --request-file "$dir/$(basename "$f" .svg)-$round.json" >"$dir/response.json"; done
}
peers() { for f in "$@"; do rsvg-convert -o "$dir/out.png" "$f"; done; }

write_requests "$dir"/*.svg
# The first round must render every file (no refusal is timed).
helpers "$dir"/*.svg
for f in "$dir"/*.svg; do
  [ -s "$dir/$(basename "$f" .svg)-1.rgba" ] || { echo "helper refused $f" >&2; exit 1; }
done

ours=$(best_of_three helpers "$dir"/icon*.svg)
peer=$(best_of_three peers "$dir"/icon*.svg)
awk -v o="$ours" -v p="$peer" 'BEGIN { printf "40 icons of 24 x 24: helper %.3fs, rsvg-convert %.3fs, peer/ours %.2f\n", o, p, p / o }'
for name in map.svg page.svg; do
  ours=$(best_of_three helpers "$dir/$name")
  peer=$(best_of_three peers "$dir/$name")
  awk -v f="$name" -v s="$(stat -c %s "$dir/$name")" -v o="$ours" -v p="$peer" \
    'BEGIN { printf "%s (%d bytes): helper %.3fs, rsvg-convert %.3fs, peer/ours %.2f (goal at least 0.83)\n", f, s, o, p, p / o }'
done
