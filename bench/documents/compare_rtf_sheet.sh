#!/bin/sh
# Two document roads beside the tools a user would otherwise run, in one run,
# interleaved (bench/timing.sh):
#   - RTF to Markdown (`quorvanta convert notes.rtf --to md`, the helper's
#     Unicode-escape pass and pandoc inside, the output re-read) against
#     `pandoc -f rtf -t gfm` on the same file: about 1 MB of paragraphs with
#     \uN? escapes and no tables;
#   - CSV to PDF (`quorvanta convert sheet.csv --to pdf`: LibreOffice reads
#     and renders the sheet on a fresh profile, the PDF engine draws every
#     page at its 300 dpi image size to prove it) against `soffice
#     --convert-to pdf` with a warm profile of its own: 2,000 rows of five
#     columns. The work the conversion must do is its floor: `soffice` on a
#     fresh profile, then `pdftoppm -r 300` drawing every page of its PDF
#     once. Medians of $rounds interleaved rounds (default 3), with the peak
#     memories; BASELINE=<another quorvanta> times
#     that build in the same rounds.
#
#   bench/documents/compare_rtf_sheet.sh [build folder]
#
# Build the release preset first:
#   cmake --preset release && cmake --build --preset release --target quorvanta quorvanta-doc-helper pdfium
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
bench_name=rtf-sheet-bench
. "$root/bench/documents/helper_bench_env.sh"

awk 'BEGIN {
  printf "{\\rtf1\\ansi\\uc1{\\fonttbl{\\f0 Times;}}\\f0\n"
  for (p = 0; p < 6000; p++) {
    printf "Paragraph %d: na\\u239?ve caf\\u233?s and \\u55357?\\u56898? by the river ran past old mills and quiet fields while evening light settled.\\par\n", p
  }
  printf "}\n"
}' > notes.rtf
awk 'BEGIN {
  print "Orchard,Variety,Trees,Yield,Note"
  for (r = 0; r < 2000; r++) printf "Orchard %d,Apricot,%d,%d.%d,\"picked early, sweet\"\n", r % 40, r * 3 % 97, r % 500, r % 10
}' > sheet.csv

mkdir -p peer
# The peer's profile is made once, before any timing.
soffice -env:UserInstallation="file://$work/peer-profile" --headless --convert-to pdf --outdir peer sheet.csv \
  >/dev/null 2>&1

rounds=${rounds:-3}
bench_case rtf_ours "$quorvanta" convert notes.rtf --to md
bench_before rtf_ours rm -f notes.md
bench_case rtf_peer pandoc -f rtf -t gfm notes.rtf -o out/peer.md
bench_case sheet_ours "$quorvanta" convert sheet.csv --to pdf
bench_before sheet_ours rm -f sheet.pdf
if [ -n "${BASELINE:-}" ]; then
  bench_case sheet_baseline "$(realpath "$BASELINE")" convert sheet.csv --to pdf
  bench_before sheet_baseline rm -f sheet.pdf
fi
bench_case sheet_peer soffice -env:UserInstallation="file://$work/peer-profile" --headless --convert-to pdf \
  --outdir out sheet.csv
bench_case sheet_floor sh -c "soffice -env:UserInstallation='file://$work/fresh-profile' --headless --convert-to pdf \
  --outdir out sheet.csv && pdftoppm -r 300 out/sheet.pdf >/dev/null"
bench_before sheet_floor rm -rf fresh-profile
bench_rounds
# The page count reads the PDF of ours' last run (made anew after a baseline's).
[ -z "${BASELINE:-}" ] || { rm -f sheet.pdf && "$quorvanta" convert sheet.csv --to pdf >/dev/null 2>&1; } || true

bench_header
bench_row "RTF $(($(stat -c %s notes.rtf) / 1024)) KiB to Markdown (pandoc)" rtf_ours rtf_peer
bench_row "CSV 2,000 rows to PDF (soffice)" sheet_ours sheet_peer
bench_row "  its floor (fresh soffice + pdftoppm)" sheet_ours sheet_floor
[ -z "${BASELINE:-}" ] || bench_row "  baseline build (soffice)" sheet_baseline sheet_peer
echo "pages: $(pdfinfo sheet.pdf | awk '/^Pages:/ {print $2}') (ours), $(pdfinfo peer/sheet.pdf | awk '/^Pages:/ {print $2}') (soffice)"
