#!/bin/sh
# Making a scanned PDF searchable through quorvanta, as a user runs it, side
# by side in one run with ocrmypdf --skip-text (same language, one tesseract
# thread, no optimisation; at its own choice of resolution, the images'
# 150 dpi, and at ours, 300 dpi, with --oversample 300) and with bare tesseract writing a PDF per page
# from pdftoppm's 300 dpi rasters. Seconds per page and the peers' times as
# ratios to ours (above 1: we are faster). Our time includes loading PDFium,
# both parsers, the 72 dpi baseline renders, recognition, the text layer and
# the read-back check (72 dpi renders and text extraction) before
# publication. For scale, the last row times what the appearance proof costs
# a poppler user: pdftoppm -r 72 of source and output.
#
#   bench/pdf/compare_searchable.sh [build folder] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
quorvanta=$(realpath "$build/bin/quorvanta")
library=$(realpath "$build/bin/libpdfium.so")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"
export QUORVANTA_PDFIUM="$library"
export QUORVANTA_TESSERACT=/usr/bin/tesseract QUORVANTA_TESSDATA=/usr/share/tesseract-ocr/5/tessdata
export OMP_THREAD_LIMIT=1

pages=20
[ -f scan.pdf ] || python3 "$root/bench/pdf/make_bench_pdfs.py" scan scan.pdf "$pages"

. "$root/bench/timing.sh"
ratio_peer() { ratio "$2" "$1"; }
per_page() { echo "scale=3; $1 / $pages" | bc; }

ours=$(best_seconds_fresh 1 "scan searchable.pdf" "$quorvanta" run tool.pdf.make_searchable scan.pdf --param language=eng)
peer=$(best_seconds_fresh 1 peer.pdf ocrmypdf --skip-text -l eng --jobs 1 --optimize 0 --output-type pdf scan.pdf peer.pdf)
peer300=$(best_seconds_fresh 1 peer300.pdf ocrmypdf --skip-text -l eng --jobs 1 --optimize 0 --oversample 300 \
  --output-type pdf scan.pdf peer300.pdf)
bare=$(best_seconds_fresh 1 bare sh -c 'mkdir -p bare && pdftoppm -r 300 -gray scan.pdf bare/p &&
  for f in bare/*.pgm; do tesseract "$f" "${f%.pgm}" -l eng pdf >/dev/null 2>&1; done')

# What the timed run wrote: the words pdftotext reads, and whether 72 dpi
# renders of source and output are identical.
words=$(pdftotext "scan searchable.pdf" - | wc -w)
peer_words=$(pdftotext peer.pdf - | wc -w)
mkdir -p renders
pdftoppm -r 72 scan.pdf renders/a
pdftoppm -r 72 "scan searchable.pdf" renders/b
same=same
for f in renders/a-*.ppm; do cmp -s "$f" "renders/b-${f#renders/a-}" || same=differ; done

pdftoppm72=$(best_seconds_fresh 3 renders/c sh -c 'mkdir -p renders/c && pdftoppm -r 72 scan.pdf renders/c/a &&
  pdftoppm -r 72 "scan searchable.pdf" renders/c/b')

printf '%-60s %10s %10s %8s\n' "work" "ours (s)" "peer (s)" "peer/ours"
printf '%-60s %10s %10s %8s\n' "$pages-page scan searchable vs ocrmypdf --skip-text, s/page" "$(per_page "$ours")" \
  "$(per_page "$peer")" "$(ratio_peer "$ours" "$peer")"
printf '%-60s %10s %10s %8s\n' "$pages-page scan vs ocrmypdf --skip-text --oversample 300, s/page" \
  "$(per_page "$ours")" "$(per_page "$peer300")" "$(ratio_peer "$ours" "$peer300")"
printf '%-60s %10s %10s %8s\n' "$pages-page scan vs pdftoppm -r 300 + tesseract pdf, s/page" "$(per_page "$ours")" \
  "$(per_page "$bare")" "$(ratio_peer "$ours" "$bare")"
printf '%-60s %10s\n' "pdftoppm -r 72 of source and output (both renders), s" "$pdftoppm72"
echo "words found: ours $words, ocrmypdf $peer_words; 72 dpi renders of source and output: $same"
