#!/bin/sh
# office_to_pdf of quorvanta-doc-helper on a 20-page DOCX, a 5-sheet XLSX
# and a 30-slide PPTX (Calibri text, so the font resolution rewrites each
# package), side by side with `soffice --headless --convert-to pdf` on the
# same files with a warm profile of its own. Ours starts LibreOffice with a
# fresh profile every time, as the helper always does, so soffice with a
# fresh profile per run is timed too.
#
# Every case runs once a round, RUNS rounds (default 7), interleaved
# (bench/timing.sh), and each side's median is reported: on a shared machine one lucky or unlucky run
# says little.
#
#   bench/documents/compare_office_pdf.sh [build folder] [runs]
#
# Build the release preset first:
#   cmake --preset release && cmake --build --preset release --target quorvanta-doc-helper
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
build=${1:-$root/build/release}
runs=${2:-7}
helper=$(realpath "$build/bin/quorvanta-doc-helper")
work=$(mktemp -d /tmp/office-pdf-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 "$root/bench/documents/make_office_fixtures.py" "$work"

mkdir -p ours peer
request() {  # input format
  printf '{"version":3,"kind":"office_to_pdf","input_path":"%s/%s","input_format":"%s","output_path":"%s/ours/out.pdf","input_bytes":536870912,"output_bytes":67108864}' \
    "$work" "$1" "$2" "$work" > "request-$2.json"
}
# The peer's profile is made once, before any timing, by untimed runs whose
# PDFs give its page counts.
peer_profile="file://$work/peer-profile"
for file in report.docx book.xlsx deck.pptx; do
  soffice -env:UserInstallation="$peer_profile" --headless --convert-to pdf --outdir peer "$file" >/dev/null 2>&1
done

for pair in report.docx:docx book.xlsx:xlsx deck.pptx:pptx; do
  file=${pair%%:*} format=${pair##*:}
  request "$file" "$format"
  bench_case "ours_$format" sh -c "'$helper' --request-file '$work/request-$format.json' | grep -q '\"status\":\"ok\"'"
  bench_before "ours_$format" rm -f ours/out.pdf
  bench_case "peer_$format" soffice -env:UserInstallation="$peer_profile" --headless --convert-to pdf --outdir out "$file"
  bench_case "fresh_$format" soffice -env:UserInstallation="file://$work/fresh-profile" --headless --convert-to pdf \
    --outdir out "$file"
  bench_before "fresh_$format" rm -rf "$work/fresh-profile"
done
rounds=$runs
bench_rounds

bench_header
for pair in report.docx:docx book.xlsx:xlsx deck.pptx:pptx; do
  file=${pair%%:*} format=${pair##*:}
  "$helper" --request-file "$work/request-$format.json" >/dev/null
  pages_ours=$(pdfinfo ours/out.pdf | awk '/^Pages:/ {print $2}')
  pages_peer=$(pdfinfo "peer/${file%.*}.pdf" | awk '/^Pages:/ {print $2}')
  rm -f ours/out.pdf
  bench_row "$file ($pages_ours / $pages_peer pages) vs soffice" "ours_$format" "peer_$format"
  bench_row "$file vs soffice with a fresh profile" "ours_$format" "fresh_$format"
done
