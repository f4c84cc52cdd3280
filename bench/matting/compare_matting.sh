#!/bin/sh
# Background removal on a photo-like 24-megapixel JPEG (6000 x 4000, quality
# 90), in one run:
#   - ours end to end: `quorvanta run tool.image.remove_background` (decode,
#     shrink, vision-cli, alpha upscale, PNG encode, sync and read-back check);
#   - vision-cli alone on the 2048 x 1365 input.png the job hands it;
#   - the job's own pixel work around the program (matting_bench's
#     BM_AllThree: tent shrink to 2048, bilinear alpha upscale, PNG encode at
#     zlib level 1) beside vips doing the same three steps: `vips resize`
#     (linear kernel) to 2048, `vips resize` of the 2048 x 1365 mask back to
#     6000 x 4000, `vips bandjoin` and `vips pngsave --compression 1`.
# No Debian package removes backgrounds (rembg is not packaged), so the
# end-to-end time has no peer. The cases run $rounds times (default 3),
# interleaved (bench/timing.sh); medians and ranges. Ratio = the peer's time
# / ours (at least 0.83, ours at most 1.2 times the peer's, is the goal).
#
#   bench/matting/compare_matting.sh [release bin folder] [work folder]
#
# Build first: cmake --preset release && cmake --build --preset release -j 4 --target quorvanta vision-cli matting_bench
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bin=$(realpath "${1:-$root/build/release/bin}")
work=${2:-$(mktemp -d)}
for f in "$bin/quorvanta" "$bin/visioncpp/bin/vision-cli" "$bin/matting_bench" "$bin/models/isnet-fp32.onnx"; do
  [ -e "$f" ] || { echo "missing $f (build the release preset; scripts/setup fetches the model)" >&2; exit 1; }
done
mkdir -p "$work" && cd "$work"

. "$root/bench/imagetools/photo.sh"
[ -f p24.jpg ] || grainy_jpeg p24.jpg 6000 4000 10 3

mkdir -p job && cp p24.jpg job/photo.jpg
# The program's own input, as the job prepares it.
vips resize p24.jpg input.v 0.3413333 --kernel linear
vips copy input.v input.png
: > mask.png
vips copy p24.jpg p24.v

rounds=${rounds:-3}
bench_case end_to_end sh -c "cd job && '$bin/quorvanta' run tool.image.remove_background photo.jpg"
bench_before end_to_end sh -c 'rm -f job/*no\ background*'
# Each round's program run leaves the mask the vips case then scales.
bench_case program sh -c "cp /dev/null mask.png && '$bin/visioncpp/bin/vision-cli' birefnet -m '$bin/models/isnet-fp32.onnx' -i input.png -o mask.png -b cpu"
bench_reported pixels sh -c "'$bin/matting_bench' --benchmark_filter=BM_AllThree --benchmark_format=csv 2>/dev/null | \
  awk -F, '/BM_AllThree/ { print \$4 / 1000 }'"
bench_case peer sh -c "vips resize p24.v out/small.v 0.3413333 --kernel linear && \
  vips resize mask.png out/bigmask.v 2.9296875 --vscale 2.9304029 --kernel linear && \
  vips bandjoin 'p24.v out/bigmask.v' out/rgba.v && vips pngsave out/rgba.v out/peer.png --compression 1"
bench_rounds
stages=$("$bin/matting_bench" --benchmark_filter='BM_(Shrink|AlphaUpscale|EncodePng)' 2>/dev/null |
  awk '/^BM_/ { printf "%s %s ms; ", $1, $2 }')

bench_header
bench_row "quorvanta run (24 MP JPEG, end to end)" end_to_end -
bench_row "vision-cli alone (2048 x 1365, CPU)" program -
bench_row "our pixel work vs vips resize, resize, bandjoin, pngsave" pixels peer
printf 'stages: %s\n' "$stages"
rm -f p24.v input.v
