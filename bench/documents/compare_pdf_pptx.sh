#!/bin/sh
# PDF to PowerPoint through quorvanta, as a user runs it, side by side with
# `pdftoppm -jpeg -jpegopt quality=90 -r 300` (the same page pictures at the
# same resolution and JPEG quality) in one run, on 100-page and 500-page
# slide-sized PDFs; also our page rendering alone (`convert.pdf.jpg`), the
# step that the PDF engine performs for the presentation. Our times include the private snapshot, the
# page text for the notes, rendering, the package writer and its re-read
# check (every picture decoded again) before publication. Peak memory (RSS)
# of both sides from GNU time.
#
#   bench/documents/compare_pdf_pptx.sh [build folder] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release --target quorvanta pdfium
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
quorvanta=$(realpath "$build/bin/quorvanta")
library=$(realpath "$build/bin/libpdfium.so")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"
export QUORVANTA_PDFIUM="$library"

# Slide-sized pages (bench/pdf/make_bench_pdfs.py slides): letter pages at
# 300 dpi would take 500 pages past the default 512 MiB output limit.
[ -f deck100.pdf ] || python3 "$root/bench/pdf/make_bench_pdfs.py" slides deck100.pdf 100
[ -f deck500.pdf ] || python3 "$root/bench/pdf/make_bench_pdfs.py" slides deck500.pdf 500

. "$root/bench/timing.sh"

# peak_kb CMD...: the peak resident size of one run, in KiB.
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

printf '%-40s %9s %9s %10s %12s %12s\n' "work" "ours (s)" "peer (s)" "peer/ours" "ours (MiB)" "peer (MiB)"
for pages in 100 500; do
  ours=$(best_seconds_fresh 1 deck$pages.pptx "$quorvanta" run convert.pdf.pptx deck$pages.pdf)
  rm -rf peer && mkdir peer
  peer=$(best_seconds_fresh 1 "" pdftoppm -jpeg -jpegopt quality=90 -r 300 deck$pages.pdf peer/page)
  rm -f deck$pages.pptx
  ours_kb=$(peak_kb "$quorvanta" run convert.pdf.pptx deck$pages.pdf)
  rm -rf peer && mkdir peer
  peer_kb=$(peak_kb pdftoppm -jpeg -jpegopt quality=90 -r 300 deck$pages.pdf peer/page)
  printf '%-40s %9s %9s %10s %12s %12s\n' "$pages-page PDF to PPTX (pdftoppm q90 300 dpi)" \
    "$ours" "$peer" "$(ratio "$peer" "$ours")" "$((ours_kb / 1024))" "$((peer_kb / 1024))"
  rm -f deck$pages.pptx
  mkdir -p raster && cp deck$pages.pdf raster/
  alone=$(best_seconds 1 sh -c "cd raster && rm -rf .quorvanta-* deck$pages-*.jpg && \"$quorvanta\" run convert.pdf.jpg deck$pages.pdf")
  printf '%-40s %9s %9s %10s\n' "  rendering alone (convert.pdf.jpg)" "$alone" "$peer" "$(ratio "$peer" "$alone")"
  rm -rf raster
done
