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
. "$root/bench/timing.sh"
bench_pdfium_workspace "${1:-}" "${2:-}"

[ -f tables.pdf ] || python3 "$root/bench/pdf/make_bench_pdfs.py" tables tables.pdf 200

bench_case xlsx_ours "$quorvanta" run convert.pdf.xlsx tables.pdf --out-dir out
bench_case xlsx_peer pdftotext -layout tables.pdf out/peer.txt
bench_case docx_ours "$quorvanta" run convert.pdf.docx tables.pdf --out-dir out
bench_case docx_peer sh -c 'pdftotext tables.pdf out/peer.md && pandoc -f markdown -o out/peer.docx out/peer.md'
bench_rounds
bench_header
bench_row "200-page table PDF to XLSX (pdftotext -layout)" xlsx_ours xlsx_peer
bench_row "200-page table PDF to DOCX (pdftotext + pandoc)" docx_ours docx_peer
