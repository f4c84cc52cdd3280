#!/bin/sh
# PDF to text through quorvanta, as a user runs it, side by side with the
# poppler tools in interleaved rounds (ROUNDS, default 5; the machine may be
# shared). Printed per case: our median wall time and the peer's, each with
# its range, and the median of the per-round ratios peer / ours (above 1: we
# are faster) with their range. Our times include process start, loading and fingerprinting
# PDFium, intake, both parsers' loads and page-count check, extraction and
# the read-back check before publication. The PDF library makes page texts
# ahead on a second thread while the job works on the page before, so ours
# runs on two cores where pdftotext runs on one.
#   - a 300-page report (Flate-compressed Helvetica/Times text, a heading a
#     page) to plain text and to Markdown, against pdftotext with its default
#     reading order (no -layout);
#   - with SCAN=1: a 20-page scan (150 dpi grey images) to text with
#     tesseract, against pdftoppm -r 300 plus tesseract per page.
#
#   [ROUNDS=5] bench/pdf/compare_text.sh [build folder] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_pdfium_workspace "${1:-}" "${2:-}"
library=$QUORVANTA_PDFIUM

[ -f report.pdf ] || python3 "$root/bench/pdf/make_bench_pdfs.py" text report.pdf 300

rounds=${ROUNDS:-5}

rm -f report.txt
"$quorvanta" run convert.pdf.txt report.pdf >/dev/null
pdftotext report.pdf peer.txt
same=$(if [ "$(tr -s ' \n\f' '\n\n\n' < report.txt | grep -c .)" = "$(tr -s ' \n\f' '\n\n\n' < peer.txt | grep -c .)" ]; then echo same; else echo differ; fi)

echo "$rounds interleaved rounds; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
bench_case txt "$quorvanta" run convert.pdf.txt report.pdf
bench_before txt rm -f report.txt
bench_case md "$quorvanta" run convert.pdf.md report.pdf
bench_before md rm -f report.md
bench_case peer_txt pdftotext report.pdf out/peer.txt
if [ "${SCAN:-0}" = 1 ]; then
  export QUORVANTA_TESSERACT=/usr/bin/tesseract QUORVANTA_TESSDATA=/usr/share/tesseract-ocr/5/tessdata
  [ -f scan.pdf ] || python3 "$root/bench/pdf/make_bench_pdfs.py" scan scan.pdf 20
  bench_case scan "$quorvanta" run convert.pdf.txt scan.pdf
  bench_before scan rm -f scan.txt
  bench_case peer_scan sh -c "pdftoppm -r 300 -gray scan.pdf out/p && \
    for f in out/*.pgm; do OMP_THREAD_LIMIT=1 tesseract \"\$f\" \"\${f%.pgm}\" -l eng >/dev/null 2>&1; done"
fi
bench_rounds
bench_header
bench_row "300 pages to text, words $same" txt peer_txt
bench_row "300 pages to Markdown (against text)" md peer_txt
[ "${SCAN:-0}" != 1 ] || bench_row "20-page scan to text (pdftoppm -r 300 + tesseract)" scan peer_scan
