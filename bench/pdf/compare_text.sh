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
build=${1:-$root/build/release}
quorvanta=$(realpath "$build/bin/quorvanta")
library=$(realpath "$build/bin/libpdfium.so")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"
export QUORVANTA_PDFIUM="$library"

[ -f report.pdf ] || python3 "$root/bench/pdf/make_bench_pdfs.py" text report.pdf 300

. "$root/bench/timing.sh"
rounds=${ROUNDS:-5}

rm -f report.txt
"$quorvanta" run convert.pdf.txt report.pdf >/dev/null
pdftotext report.pdf peer.txt
same=$(if [ "$(tr -s ' \n\f' '\n\n\n' < report.txt | grep -c .)" = "$(tr -s ' \n\f' '\n\n\n' < peer.txt | grep -c .)" ]; then echo same; else echo differ; fi)

echo "$rounds interleaved rounds; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-40s %20s %20s  %s\n' "case" "quorvanta s" "peer s" "peer/ours"
ours_txt() { best_seconds_fresh 1 report.txt "$quorvanta" run convert.pdf.txt report.pdf; }
ours_md() { best_seconds_fresh 1 report.md "$quorvanta" run convert.pdf.md report.pdf; }
peer_txt() { best_seconds_fresh 1 peer.txt pdftotext report.pdf peer.txt; }
compare "300 pages to text, words $same" ours_txt peer_txt
compare "300 pages to Markdown (against text)" ours_md peer_txt

if [ "${SCAN:-0}" = 1 ]; then
  export QUORVANTA_TESSERACT=/usr/bin/tesseract QUORVANTA_TESSDATA=/usr/share/tesseract-ocr/5/tessdata
  [ -f scan.pdf ] || python3 "$root/bench/pdf/make_bench_pdfs.py" scan scan.pdf 20
  ours_scan=$(best_seconds_fresh 1 scan.txt "$quorvanta" run convert.pdf.txt scan.pdf)
  peer_scan=$(best_seconds_fresh 1 peer "sh" -c 'mkdir -p peer && pdftoppm -r 300 -gray scan.pdf peer/p &&
    for f in peer/*.pgm; do OMP_THREAD_LIMIT=1 tesseract "$f" "${f%.pgm}" -l eng >/dev/null 2>&1; done')
  printf '%-40s %20s %20s  %s\n' "20-page scan to text (pdftoppm -r 300 + tesseract)" "$ours_scan" "$peer_scan" "$(ratio "$peer_scan" "$ours_scan")"
fi
