#!/bin/sh
# Two document roads beside the tools a user would otherwise run, in one run,
# each side the best of three:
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
#     memory of ours and of the warm peer; BASELINE=<another quorvanta> times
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
peer_pdf() { soffice -env:UserInstallation="file://$work/peer-profile" --headless --convert-to pdf --outdir peer "$1"; }
# The peer's profile is made once, before any timing.
peer_pdf sheet.csv >/dev/null 2>&1

printf '%-36s %9s %9s %10s\n' "work" "ours (s)" "peer (s)" "peer/ours"
ours=$(best_seconds_fresh 3 notes.md "$quorvanta" convert notes.rtf --to md)
peer=$(best_seconds_fresh 3 peer.md pandoc -f rtf -t gfm notes.rtf -o peer.md)
printf '%-36s %9s %9s %10s\n' "RTF $(($(stat -c %s notes.rtf) / 1024)) KiB to Markdown (pandoc)" "$ours" "$peer" \
  "$(ratio "$peer" "$ours")"
# One timed run: "SECONDS KIB" (GNU time's wall time and peak memory).
timed() {
  /usr/bin/time -f "%e %M" -o timed.txt "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  tail -n 1 timed.txt
}
sheet_ours() { rm -f sheet.pdf; timed "$1" convert sheet.csv --to pdf; }
sheet_floor() {
  rm -rf fresh-profile floor && mkdir floor
  start=$(now)
  soffice -env:UserInstallation="file://$work/fresh-profile" --headless --convert-to pdf --outdir floor sheet.csv \
    >/dev/null 2>&1
  pdftoppm -r 300 floor/sheet.pdf >/dev/null
  echo "$(echo "$(now) - $start" | bc) 0"
}
: >ours.txt; : >peer.txt; : >floor.txt; : >baseline.txt
round=0
while [ "$round" -lt "${rounds:-3}" ]; do
  round=$((round + 1))
  sheet_ours "$quorvanta" >>ours.txt
  [ -z "${BASELINE:-}" ] || sheet_ours "$(realpath "$BASELINE")" >>baseline.txt
  timed soffice -env:UserInstallation="file://$work/peer-profile" --headless --convert-to pdf --outdir peer sheet.csv \
    >>peer.txt
  sheet_floor >>floor.txt
done
median() {
  cut -d' ' -f"$2" "$1" | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.2f\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ours=$(median ours.txt 1) peer=$(median peer.txt 1) floor=$(median floor.txt 1)
printf '%-36s %9s %9s %10s\n' "CSV 2,000 rows to PDF (soffice)" "$ours" "$peer" "$(ratio "$peer" "$ours")"
printf '%-36s %9s %9s %10s\n' "  its floor (fresh soffice + pdftoppm)" "$ours" "$floor" "ours/floor $(ratio "$ours" "$floor")"
[ ! -s baseline.txt ] || printf '%-36s %9s %9s %10s\n' "  baseline build" "$(median baseline.txt 1)" "$peer" \
  "$(ratio "$peer" "$(median baseline.txt 1)")"
mib() { echo "$(median "$1" 2) / 1024" | bc; }
echo "peak memory: ours $(mib ours.txt) MiB, soffice $(mib peer.txt) MiB$([ ! -s baseline.txt ] || echo ", baseline $(mib baseline.txt) MiB")"
echo "pages: $(pdfinfo sheet.pdf | awk '/^Pages:/ {print $2}') (ours), $(pdfinfo peer/sheet.pdf | awk '/^Pages:/ {print $2}') (soffice)"
