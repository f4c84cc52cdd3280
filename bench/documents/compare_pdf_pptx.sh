#!/bin/sh
# PDF to PowerPoint through quorvanta, as a user runs it, side by side with
# `pdftoppm -jpeg -jpegopt quality=90 -r 300` (the same page pictures at the
# same resolution and JPEG quality) in interleaved rounds (ROUNDS, default 5;
# the machine may be shared), on 100-page and 500-page slide-sized PDFs;
# also our page rendering alone (`convert.pdf.jpg`, with its read-back of
# every page file), the step that the PDF engine performs for the
# presentation. Our PowerPoint times include the private snapshot, the page
# text for the notes, rendering, the package writer and its re-read check
# (every picture decoded again) before publication. Printed per case: the
# medians with their ranges and the median of the per-round ratios
# peer / ours (above 1: we are faster) and the median peak resident sets
# (bench/timing.sh).
#
#   [ROUNDS=5] bench/documents/compare_pdf_pptx.sh [build folder] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release --target quorvanta pdfium
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_pdfium_workspace "${1:-}" "${2:-}"

# Slide-sized pages (bench/pdf/make_bench_pdfs.py slides): letter pages at
# 300 dpi would take 500 pages past the default 512 MiB output limit.
[ -f deck100.pdf ] || python3 "$root/bench/pdf/make_bench_pdfs.py" slides deck100.pdf 100
[ -f deck500.pdf ] || python3 "$root/bench/pdf/make_bench_pdfs.py" slides deck500.pdf 500

rounds=${ROUNDS:-5}

echo "$rounds interleaved rounds; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
mkdir -p raster
for pages in 100 500; do
  cp deck$pages.pdf raster/
  bench_case "pptx$pages" "$quorvanta" run convert.pdf.pptx deck$pages.pdf
  bench_before "pptx$pages" rm -f deck$pages.pptx
  bench_case "peer$pages" pdftoppm -jpeg -jpegopt quality=90 -r 300 deck$pages.pdf out/page
  bench_case "jpg$pages" "$quorvanta" run convert.pdf.jpg raster/deck$pages.pdf
  bench_before "jpg$pages" rm -rf raster/deck$pages
done
bench_rounds
bench_header
for pages in 100 500; do
  bench_row "$pages-page PDF to PPTX vs pdftoppm" "pptx$pages" "peer$pages"
  bench_row "  rendering alone (convert.pdf.jpg)" "jpg$pages" "peer$pages"
  rm -rf deck$pages.pptx raster/deck$pages raster/deck$pages.pdf
done
rmdir raster
