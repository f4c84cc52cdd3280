#!/bin/sh
# The vectorize editor's preview of a 1-megapixel photo at each preset: the
# trace as the editor runs it beside the command-line tool's own trace of the
# same file at the same preset (`quorvanta run tool.image.vectorize`), and
# the render of the traced SVG into a 2560 × 1440 canvas beside
# `rsvg-convert` at that size, keeping the aspect (it also writes its
# PNG). Then, in one process, the editor's own pipeline on the program's
# task pool: a preset chosen and, while its trace runs, a slider dragged;
# the time from the drag's last message to the canvas painted with its
# trace, beside 250 ms plus that trace and render alone (ours/goal), with
# the traces started after the last message (1 when nothing stale runs);
# and the update of one slider message. Last, the compare canvas painted at
# 2560 × 1440 on the interface thread: the first paint of each new render
# and a repaint with the divider moved.
# Goals: 250 ms plus the trace and the render, nothing queued behind stale
# work; the render within 1.2 × rsvg-convert; a message well within 16 ms.
# Interleaved rounds of whole runs (bench/timing.sh, default 3; the render
# goal is rsvg/ours at least 0.83); the pipeline's runs are all shown.
#
#   bench/desktop/editor/vectorize/compare_vectorize.sh [path to desktop_vectorize_bench] [work folder]
#
# Build the release preset for numbers users see:
#   cmake --preset release && cmake --build --preset release --target desktop_vectorize_bench quorvanta
set -eu

root=$(cd "$(dirname "$0")/../../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace desktop_vectorize_bench "$@"
. "$root/bench/imagetools/photo.sh"
cli=$(dirname "$ours")/quorvanta
[ -x "$cli" ] || { echo "missing $cli (build the release preset)" >&2; exit 1; }

[ -f photo.png ] || perlin_picture photo.png 1224 816 120 140 110 90 120 -100 130

presets="photo poster line_art pixel_art"
mkdir -p cli && cp photo.png cli/
for preset in $presets; do
  "$ours" trace photo.png "$preset"
  bench_case "trace_$preset" "$ours" trace photo.png "$preset"
  bench_case "cli_$preset" sh -c "cd cli && '$cli' run tool.image.vectorize photo.png --param preset=$preset"
  bench_before "cli_$preset" rm -f "cli/photo vector.svg"
  bench_case "render_$preset" "$ours" render "$preset.svg" 2560 1440
  bench_case "rsvg_$preset" rsvg-convert -a -w 2560 -h 1440 -o out/drawn.png "$preset.svg"
done
rounds=${rounds:-3}
bench_rounds
bench_header
for preset in $presets; do
  bench_row "$preset trace vs quorvanta run" "trace_$preset" "cli_$preset"
  bench_row "$preset render vs rsvg-convert" "render_$preset" "rsvg_$preset"
done
# The pipeline three times: under load a single run says little.
for run in 1 2 3; do "$ours" change photo.png $presets; done
for preset in $presets; do "$ours" paint photo.png "$preset"; done
