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
# end-to-end time has no peer. Each case runs three times and the best wall
# time is kept. Ratio = ours / the peer's time (at most 1.2 is the goal).
#
#   bench/matting/compare_matting.sh [release bin folder] [work folder]
#
# Build first: cmake --preset release && cmake --build --preset release -j 4 --target quorvanta vision-cli matting_bench
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(realpath "${1:-$root/build/release/bin}")
work=${2:-$(mktemp -d)}
for f in "$bin/quorvanta" "$bin/visioncpp/bin/vision-cli" "$bin/matting_bench" "$bin/models/isnet-fp32.onnx"; do
  [ -e "$f" ] || { echo "missing $f (build the release preset; scripts/setup fetches the model)" >&2; exit 1; }
done
mkdir -p "$work" && cd "$work"

. "$root/bench/timing.sh"
. "$root/bench/imagetools/photo.sh"
[ -f p24.jpg ] || grainy_jpeg p24.jpg 6000 4000 10 3

mkdir -p job && cp p24.jpg job/photo.jpg
end_to_end=$(best_seconds 3 sh -c "rm -f job/*no\ background*; cd job && '$bin/quorvanta' run tool.image.remove_background photo.jpg")

# The program's own input, as the job prepares it.
vips resize p24.jpg input.v 0.3413333 --kernel linear
vips copy input.v input.png
: > mask.png
program=$(best_seconds 3 sh -c "cp /dev/null mask.png && '$bin/visioncpp/bin/vision-cli' birefnet -m '$bin/models/isnet-fp32.onnx' -i input.png -o mask.png -b cpu")

vips copy p24.jpg p24.v
mkdir -p out
peer=$(best_seconds 3 sh -c "vips resize p24.v small.v 0.3413333 --kernel linear && \
  vips resize mask.png bigmask.v 2.9296875 --vscale 2.9304029 --kernel linear && \
  vips bandjoin 'p24.v bigmask.v' rgba.v && vips pngsave rgba.v out/peer.png --compression 1")
ours_ms=$("$bin/matting_bench" --benchmark_filter=BM_AllThree --benchmark_format=csv 2>/dev/null |
  awk -F, '/BM_AllThree/ { print $4 }')
stages=$("$bin/matting_bench" --benchmark_filter='BM_(Shrink|AlphaUpscale|EncodePng)' 2>/dev/null |
  awk '/^BM_/ { printf "%s %s ms; ", $1, $2 }')

ours_s=$(echo "scale=3; $ours_ms / 1000" | bc)
printf '%-44s %10s\n' case seconds
printf '%-44s %10s\n' "quorvanta run (24 MP JPEG, end to end)" "$end_to_end"
printf '%-44s %10s\n' "vision-cli alone (2048 x 1365, CPU)" "$program"
printf '%-44s %10s\n' "our pixel work (shrink, upscale, encode)" "$ours_s"
printf '%-44s %10s\n' "vips: resize, resize, bandjoin, pngsave" "$peer"
printf 'ratio ours / vips: %s\n' "$(ratio "$ours_s" "$peer")"
printf 'stages: %s\n' "$stages"
rm -f p24.v input.v small.v bigmask.v rgba.v
