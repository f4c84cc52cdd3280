#!/bin/sh
# Office documents to PDF and page images through quorvanta with the real
# document helper, as a user runs it (`quorvanta convert x --to pdf|png`),
# side by side with `soffice --headless --convert-to pdf` on the same files
# with a warm profile of its own; in one run, each side the best of three.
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
peer_pdf() { soffice -env:UserInstallation="file://$work/peer-profile" --headless --convert-to pdf --outdir peer "$1"; }
peer_png() {
  peer_pdf "$1" && rm -rf peer/pages && mkdir peer/pages && pdftoppm -png -r 300 "peer/${1%.*}.pdf" peer/pages/page
}
# The peer's profile is made once, before any timing.
peer_pdf report.docx >/dev/null 2>&1

printf '%-28s %9s %9s %10s\n' "work" "ours (s)" "peer (s)" "peer/ours"
for file in report.docx deck.pptx; do
  stem=${file%.*}
  ours=$(best_seconds_fresh 3 "$stem.pdf" "$quorvanta" convert "$file" --to pdf)
  peer=$(best_seconds 3 peer_pdf "$file")
  printf '%-28s %9s %9s %10s\n' "$file to PDF" "$ours" "$peer" "$(ratio "$peer" "$ours")"
  ours=$(best_seconds_fresh 3 "$stem" "$quorvanta" convert "$file" --to png)
  peer=$(best_seconds 3 peer_png "$file")
  printf '%-28s %9s %9s %10s\n' "$file to PNG pages" "$ours" "$peer" "$(ratio "$peer" "$ours")"
done
echo "pages: $(pdfinfo report.pdf | awk '/^Pages:/ {print $2}') (report), $(pdfinfo deck.pdf | awk '/^Pages:/ {print $2}') (deck)"
