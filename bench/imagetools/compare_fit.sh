#!/bin/sh
# Fit to canvas through `quorvanta recipe square-photo` beside the peers a
# user would pick, in one run, on the photo-like 24 megapixel JPEG of
# compare_crop.sh (6000 x 4000, quality 90):
#   - ours: fill to 1080 x 1080 around the centre with Lanczos-3, JPEG at
#     quality 90 searched down to 70 under 1,900,000 bytes, metadata dropped;
#   - vips: `vips thumbnail ... 1080 --height 1080 --crop centre` then
#     `jpegoptim --size=1900k`;
#   - ImageMagick: `-resize 1080x1080^ -gravity center -extent 1080x1080
#     -define jpeg:extent=1900kb`;
#   - the Lanczos resampler alone: `tool.image.fit` with fit "inside" to
#     1920 px, PNG-free JPEG output, beside `vips resize --kernel lanczos3`.
# The cases run $runs times (default 5), interleaved, so that a load on the
# machine falls on all of them alike; each row gives the median wall time and
# its range, and the median peak resident memory (GNU time's %M). Ratio = the
# peer's median / ours (above 1 means we are faster). Our time includes the
# fsync of the output and its read-back validation before publication.
#
#   bench/imagetools/compare_fit.sh [path to quorvanta] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release -j 4 --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
ours=${1:-$root/build/release/bin/quorvanta}
work=${2:-$(mktemp -d)}
[ -x "$ours" ] || { echo "missing $ours (build the release preset)" >&2; exit 1; }
command -v jpegoptim >/dev/null || { echo "missing jpegoptim (apt-get install -y jpegoptim)" >&2; exit 1; }
ours=$(realpath "$ours")
cd "$work"
mkdir -p stub && printf '#!/bin/sh\nexit 1\n' > stub/ffmpeg && cp stub/ffmpeg stub/ffprobe && chmod +x stub/*
PATH="$work/stub:$PATH"

. "$root/bench/imagetools/photo.sh"
[ -f p24.jpg ] || grainy_jpeg p24.jpg 6000 4000 10 3

runs=${runs:-5}
# one NAME CMD...: runs CMD once in a fresh out/, adds "seconds KiB" to NAME.t
one() {
  name=$1
  shift
  rm -rf out && mkdir out
  /usr/bin/time -f "%e %M" -o "$work/t" "$@" >/dev/null 2>"$work/err" || { echo "failed: $*" >&2; cat "$work/err" >&2; }
  cat "$work/t" >> "$work/$name.t"
}
# stats NAME: "median min max median_KiB"
stats() {
  t=$(cut -d' ' -f1 "$work/$1.t" | sort -n | awk '{v[NR] = $1} END {printf "%.2f %.2f %.2f", v[int((NR + 1) / 2)], v[1], v[NR]}')
  m=$(cut -d' ' -f2 "$work/$1.t" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
  echo "$t $m"
}
row() {
  set -- "$1" "$3" $(stats "$2") $(stats "$4")
  printf '%-34s %-18s %-18s %7s %9s %9s\n' "$1 vs $2" "$3 ($4-$5)" "$7 ($8-$9)" \
    "$(echo "scale=2; $7 / $3" | bc)" "$(($6 / 1024))" "$((${10} / 1024))"
}

cp p24.jpg in.jpg
rm -f "$work"/*.t
i=0
while [ "$i" -lt "$runs" ]; do
  i=$((i + 1))
  one square_ours sh -c "'$ours' recipe square-photo in.jpg --out-dir out && ls out | grep -q square"
  one square_vips sh -c "vips thumbnail in.jpg out/v.jpg 1080 --height 1080 --crop centre && jpegoptim -q --size=1900k out/v.jpg"
  one square_magick convert in.jpg -resize '1080x1080^' -gravity center -extent 1080x1080 \
    -define jpeg:extent=1900kb out/m.jpg
  one inside_ours "$ours" run tool.image.fit --param fit=inside --param width=1920 --param height=1920 \
    --param quality=95 --param quality_min=95 in.jpg --out-dir out
  one inside_vips vips resize in.jpg 'out/v.jpg[Q=95]' 0.32 --kernel lanczos3
done

printf '%-34s %-18s %-18s %7s %9s %9s\n' case "ours s (range)" "peer s (range)" peer/us ours_MiB peer_MiB
row "24MP square-photo recipe" square_ours vips square_vips
row "24MP square-photo recipe" square_ours magick square_magick
row "24MP Lanczos-3 to 1920 px" inside_ours vips inside_vips
