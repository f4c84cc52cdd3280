#!/bin/sh
# A title edit through quorvanta on a 30 MB PDF, as a user runs it, side by
# side with exiftool writing the same title and qpdf rewriting the same file;
# the peer's time as a ratio to ours (above 1: we are faster). Ours is a full
# rewrite in the classic layout plus the read-back check before publication;
# exiftool appends an incremental update; qpdf only rewrites.
#
#   bench/pdf/compare_metadata.sh [build folder] [work folder]
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace quorvanta "${1:+$1/bin/quorvanta}" "${2:-}"
quorvanta=$ours

[ -f big.pdf ] || python3 "$root/bench/pdf/make_bench_pdfs.py" heavy big.pdf 30

bench_case ours "$quorvanta" run tool.pdf.edit_metadata big.pdf --param 'set={"title":"Q3 report"}'
bench_before ours rm -f "big edited.pdf"
bench_case exif exiftool -q -PDF:Title="Q3 report" -o out/exif.pdf big.pdf
bench_case qpdf qpdf big.pdf out/qpdf.pdf
# Equal settings: streams copied as stored, classic cross-reference table.
bench_case qpdf_same qpdf --compress-streams=n --decode-level=none --object-streams=disable big.pdf out/qpdf.pdf
bench_rounds
rm -f "big edited.pdf"

echo "$(du -m big.pdf | cut -f1) MB PDF"
bench_header
bench_row "title edit (exiftool -PDF:Title)" ours exif
bench_row "title edit (qpdf rewrite, defaults)" ours qpdf
bench_row "title edit (qpdf rewrite, streams as stored)" ours qpdf_same
