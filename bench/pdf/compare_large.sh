#!/bin/sh
# Large PDFs through quorvanta, as a user runs it: scans of 48 MB and 500 MB
# (img2pdf of noise photos, every page a 6 MB JPEG), a 1,000-page text PDF
# and two 250 MB scans.
#
# First every job of the list below once, each output checked with
# `qpdf --check`, with its wall time and peak resident memory (GNU time):
# compress, split, page numbers, watermark and metadata of the 48 MB and
# 500 MB scans and of the text PDF, text of the 48 MB scan (recognised) and
# of 500 text pages (the most one job extracts), and the merge of the two
# 250 MB scans. Then compress and split of the 500 MB scan against qpdf in
# interleaved rounds (ROUNDS, default 3): both medians, the median of the
# per-round ratios peer / ours (above 1: we are faster) and both peak
# memories.
#
#   [ROUNDS=3] bench/pdf/compare_large.sh [build folder] [work folder]
#
# The work folder needs about 3 GB. Build the release preset first:
# cmake --preset release && cmake --build --preset release --target quorvanta pdfium
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
quorvanta=$(realpath "$build/bin/quorvanta")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"
[ -f "$build/bin/libpdfium.so" ] && export QUORVANTA_PDFIUM="$(realpath "$build/bin/libpdfium.so")"
. "$root/bench/timing.sh"

# A4 at 300 dpi, grey noise: JPEG cannot shrink it, so every page is ~6 MB.
if [ ! -f photos/.done ]; then
  mkdir -p photos
  for i in $(seq 0 77); do
    convert -size 2480x3508 xc:gray -seed "$i" +noise Random -quality 92 "photos/n$i.jpg"
  done
  touch photos/.done
fi
photos() { for i in $(seq "$1" "$2"); do echo "photos/n$i.jpg"; done; }
# shellcheck disable=SC2046
[ -f scan48.pdf ] || img2pdf $(photos 0 7) -o scan48.pdf
# shellcheck disable=SC2046
[ -f scan500.pdf ] || img2pdf $(photos 0 77) -o scan500.pdf
# shellcheck disable=SC2046
[ -f half_a.pdf ] || img2pdf $(photos 0 38) -o half_a.pdf
# shellcheck disable=SC2046
[ -f half_b.pdf ] || img2pdf $(photos 39 77) -o half_b.pdf
[ -f text1000.pdf ] || python3 "$root/bench/pdf/make_bench_pdfs.py" text text1000.pdf 1000
[ -f text500.pdf ] || python3 "$root/bench/pdf/make_bench_pdfs.py" text text500.pdf 500

echo "input sizes: scan48.pdf $(stat -c %s scan48.pdf) B; scan500.pdf $(stat -c %s scan500.pdf) B;"
echo "             half_a.pdf + half_b.pdf $(($(stat -c %s half_a.pdf) + $(stat -c %s half_b.pdf))) B; text1000.pdf $(stat -c %s text1000.pdf) B"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# One job into a fresh out/: its status, wall time, peak memory and the
# qpdf check of its first PDF output.
job() {
  rm -rf out && mkdir out
  if /usr/bin/time -f "%e %M" -o timed.txt "$quorvanta" run --out-dir out "$@" >job.txt 2>&1; then
    status=ok
  else
    status="failed: $(tail -n 1 job.txt)"
  fi
  set -- $(tail -n 1 timed.txt)
  check=
  first=$(find out -name '*.pdf' | sort | head -n 1)
  if [ -n "$first" ]; then
    if qpdf --check "$first" >/dev/null 2>&1; then check="qpdf --check ok"; else check="qpdf --check FAILED"; fi
  fi
  printf '  %8.2f s %8d KiB  %s %s\n' "$1" "$2" "$status" "$check"
}

printf '%s\n' "every job once (wall time, peak resident memory):"
for source in scan48.pdf scan500.pdf text1000.pdf; do
  # Text extraction takes at most 500 pages a job, and recognising 78 pages
  # of noise proves nothing the 8 of the smaller scan do not.
  texts=convert.pdf.txt
  [ "$source" = scan48.pdf ] || texts=
  for operation in tool.pdf.compress tool.pdf.split_pages tool.pdf.add_page_numbers \
    tool.pdf.add_watermark $texts; do
    printf '%s %s\n' "$operation" "$source"
    job "$operation" "$source"
  done
  printf '%s %s\n' tool.pdf.edit_metadata "$source"
  job tool.pdf.edit_metadata --param 'set={"Title":"Large"}' "$source"
done
printf '%s\n' "tool.pdf.merge half_a.pdf half_b.pdf"
job tool.pdf.merge half_a.pdf half_b.pdf
printf '%s\n' "convert.pdf.txt text500.pdf"
job convert.pdf.txt text500.pdf

rounds=${ROUNDS:-3}
echo
echo "$rounds interleaved rounds against qpdf, 500 MB scan:"
bench_case ours_compress "$quorvanta" run --out-dir out tool.pdf.compress scan500.pdf
bench_case peer_compress qpdf --object-streams=generate --compress-streams=y scan500.pdf out/peer.pdf
bench_case ours_split "$quorvanta" run --out-dir out tool.pdf.split_pages scan500.pdf
bench_case peer_split qpdf --split-pages scan500.pdf out/page-%d.pdf
bench_rounds
bench_header
bench_row "compress 500 MB scan" ours_compress peer_compress
bench_row "split 500 MB scan (78 pages)" ours_split peer_split
rm -f timed.txt job.txt
rm -rf out
