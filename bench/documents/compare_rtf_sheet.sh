#!/bin/sh
# Two document roads beside the tools a user would otherwise run, in one run,
# each side the best of three:
#   - RTF to Markdown (`quorvanta convert notes.rtf --to md`, the helper's
#     Unicode-escape pass and pandoc inside, the output re-read) against
#     `pandoc -f rtf -t gfm` on the same file: about 1 MB of paragraphs with
#     \uN? escapes and no tables;
#   - CSV to PDF (`quorvanta convert sheet.csv --to pdf`: LibreOffice gives
#     the sheet's Office Open XML form and renders it, the PDF engine renders
#     every page to prove it) against `soffice --convert-to pdf` with a warm
#     profile of its own: 2,000 rows of five columns.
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
peer_pdf() { soffice -env:UserInstallation="file://$work/peer-profile" --headless --convert-to pdf --outdir peer "$1"; }
# The peer's profile is made once, before any timing.
peer_pdf sheet.csv >/dev/null 2>&1

printf '%-36s %9s %9s %10s\n' "work" "ours (s)" "peer (s)" "peer/ours"
ours=$(best_seconds_fresh 3 notes.md "$quorvanta" convert notes.rtf --to md)
peer=$(best_seconds_fresh 3 peer.md pandoc -f rtf -t gfm notes.rtf -o peer.md)
printf '%-36s %9s %9s %10s\n' "RTF $(($(stat -c %s notes.rtf) / 1024)) KiB to Markdown (pandoc)" "$ours" "$peer" \
  "$(ratio "$peer" "$ours")"
ours=$(best_seconds_fresh 3 sheet.pdf "$quorvanta" convert sheet.csv --to pdf)
peer=$(best_seconds 3 peer_pdf sheet.csv)
printf '%-36s %9s %9s %10s\n' "CSV 2,000 rows to PDF (soffice)" "$ours" "$peer" "$(ratio "$peer" "$ours")"
echo "pages: $(pdfinfo sheet.pdf | awk '/^Pages:/ {print $2}') (ours), $(pdfinfo peer/sheet.pdf | awk '/^Pages:/ {print $2}') (soffice)"
