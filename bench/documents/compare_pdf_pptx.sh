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
# peer / ours (above 1: we are faster); then peak memory (RSS) of one run
# of each side from GNU time.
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

# peak_kb CMD...: the peak resident size of one run, in KiB.
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

rounds=${ROUNDS:-5}

echo "$rounds interleaved rounds; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-40s %20s %20s  %s\n' "case" "quorvanta s" "pdftoppm s" "peer/ours"
mkdir -p raster
for pages in 100 500; do
  ours_pptx() { best_seconds_fresh 1 deck$pages.pptx "$quorvanta" run convert.pdf.pptx deck$pages.pdf; }
  peer() { best_seconds_fresh 1 peer sh -c "mkdir peer && pdftoppm -jpeg -jpegopt quality=90 -r 300 deck$pages.pdf peer/page"; }
  cp deck$pages.pdf raster/
  ours_jpg() { best_seconds_fresh 1 raster/deck$pages "$quorvanta" run convert.pdf.jpg raster/deck$pages.pdf; }
  compare "$pages-page PDF to PPTX" ours_pptx peer
  compare "  rendering alone (convert.pdf.jpg)" ours_jpg peer
  rm -rf peer raster/deck$pages
  ours_kb=$(peak_kb "$quorvanta" run convert.pdf.pptx deck$pages.pdf)
  mkdir peer
  peer_kb=$(peak_kb pdftoppm -jpeg -jpegopt quality=90 -r 300 deck$pages.pdf peer/page)
  echo "  peak memory: ours $((ours_kb / 1024)) MiB, pdftoppm $((peer_kb / 1024)) MiB"
  rm -rf peer deck$pages.pptx raster/deck$pages.pdf
done
rmdir raster
