#!/bin/sh
# PDF to Excel and to Word through quorvanta, as a user runs it, side by side
# with the poppler-based peers in one run; the peer's time as a ratio to ours
# (above 1: we are faster). Our times include process start, loading PDFium,
# intake, both parsers' loads, the positioned text of every page, the table
# rebuilding, the writer and the read-back check before publication.
#   - a 200-page table-heavy PDF (bench/pdf/make_bench_pdfs.py tables: a
#     title, a header and 40 rows of five columns of names and numbers a page) to XLSX, against `pdftotext
#     -layout` on the same file (the lower bound of the text step);
#   - the same PDF to DOCX, against `pdftotext` followed by
#     `pandoc -f markdown -o out.docx`.
#
#   bench/documents/compare_pdf_office.sh [build folder] [work folder]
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

[ -f tables.pdf ] || python3 "$root/bench/pdf/make_bench_pdfs.py" tables tables.pdf 200

. "$root/bench/timing.sh"

ours_xlsx=$(best_seconds_fresh 3 tables.xlsx "$quorvanta" run convert.pdf.xlsx tables.pdf)
peer_xlsx=$(best_seconds_fresh 3 peer.txt pdftotext -layout tables.pdf peer.txt)
ours_docx=$(best_seconds_fresh 3 tables.docx "$quorvanta" run convert.pdf.docx tables.pdf)
peer_docx=$(best_seconds_fresh 3 peer.docx sh -c 'pdftotext tables.pdf peer.md && pandoc -f markdown -o peer.docx peer.md')

printf '%-58s %9s %9s %10s\n' "work" "ours (s)" "peer (s)" "peer/ours"
printf '%-58s %9s %9s %10s\n' "200-page table PDF to XLSX (pdftotext -layout)" \
  "$ours_xlsx" "$peer_xlsx" "$(ratio "$peer_xlsx" "$ours_xlsx")"
printf '%-58s %9s %9s %10s\n' "200-page table PDF to DOCX (pdftotext + pandoc)" \
  "$ours_docx" "$peer_docx" "$(ratio "$peer_docx" "$ours_docx")"
