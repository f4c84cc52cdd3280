#!/bin/sh
# Office documents to PDF and page images through quorvanta with the real
# document helper, as a user runs it (`quorvanta convert x --to pdf|png`),
# side by side with `soffice --headless --convert-to pdf` on the same files
# with a warm profile of its own; in interleaved rounds (bench/timing.sh).
# Our times include the private snapshot, the helper's LibreOffice run (a
# fresh profile every time, as the helper always does), the nested PDF job
# that renders every page to prove the PDF, and publication. The PNG rows
# compare with soffice's PDF plus `pdftoppm -png -r 300` of it.
#
#   bench/documents/compare_office_render.sh [build folder]
#
# Build the release preset first:
#   cmake --preset release && cmake --build --preset release --target quorvanta quorvanta-doc-helper pdfium
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
bench_name=office-render-bench
. "$root/bench/documents/helper_bench_env.sh"
python3 "$root/bench/documents/make_office_fixtures.py" "$work"

mkdir -p peer
# The peer's profile is made once, before any timing.
soffice -env:UserInstallation="file://$work/peer-profile" --headless --convert-to pdf --outdir peer report.docx >/dev/null 2>&1
for file in report.docx deck.pptx; do
  stem=${file%.*}
  bench_case "${stem}_pdf_ours" "$quorvanta" convert "$file" --to pdf --out-dir out
  bench_case "${stem}_pdf_peer" soffice -env:UserInstallation="file://$work/peer-profile" --headless --convert-to pdf \
    --outdir out "$file"
  bench_case "${stem}_png_ours" "$quorvanta" convert "$file" --to png --out-dir out
  bench_case "${stem}_png_peer" sh -c "soffice -env:UserInstallation='file://$work/peer-profile' --headless \
    --convert-to pdf --outdir out '$file' && pdftoppm -png -r 300 'out/$stem.pdf' out/page"
done
bench_rounds
bench_header
for file in report.docx deck.pptx; do
  stem=${file%.*}
  bench_row "$file to PDF vs soffice" "${stem}_pdf_ours" "${stem}_pdf_peer"
  bench_row "$file to PNG pages vs soffice + pdftoppm" "${stem}_png_ours" "${stem}_png_peer"
done
echo "pages: $(pdfinfo peer/report.pdf | awk '/^Pages:/ {print $2}') (report)"
