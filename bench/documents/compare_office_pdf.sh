#!/bin/sh
# office_to_pdf of quorvanta-doc-helper on a 20-page DOCX, a 5-sheet XLSX
# and a 30-slide PPTX (Calibri text, so the font resolution rewrites each
# package), side by side with `soffice --headless --convert-to pdf` on the
# same files with a warm profile of its own; in one run, each side the best
# of three. Ours starts LibreOffice with a fresh profile every time, as the
# helper always does (its first start asks for a restart), so soffice with a
# fresh profile per run is timed too: the difference to it is the helper's
# own work.
#
#   bench/documents/compare_office_pdf.sh [build folder]
#
# Build the release preset first:
#   cmake --preset release && cmake --build --preset release --target quorvanta-doc-helper
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
build=${1:-$root/build/release}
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
ours_run() { rm -f ours/out.pdf; "$helper" --request-file "$work/request-$1.json" | grep -q '"status":"ok"'; }
peer_run() {
  soffice -env:UserInstallation="file://$work/peer-profile" --headless --convert-to pdf --outdir peer "$1"
}
peer_fresh_run() {
  rm -rf "$work/fresh-profile"
  soffice -env:UserInstallation="file://$work/fresh-profile" --headless --convert-to pdf --outdir peer "$1"
}
# The peer's profile is made once, before any timing.
peer_run report.docx >/dev/null 2>&1

for pair in report.docx:docx book.xlsx:xlsx deck.pptx:pptx; do
  file=${pair%%:*} format=${pair##*:}
  request "$file" "$format"
  ours=$(best_seconds 3 ours_run "$format")
  peer=$(best_seconds 3 peer_run "$file")
  fresh=$(best_seconds 3 peer_fresh_run "$file")
  pages_ours=$(pdfinfo ours/out.pdf | awk '/^Pages:/ {print $2}')
  pages_peer=$(pdfinfo "peer/${file%.*}.pdf" | awk '/^Pages:/ {print $2}')
  echo "$file: quorvanta-doc-helper ${ours}s ($pages_ours pages), soffice --convert-to pdf ${peer}s ($pages_peer pages), with a fresh profile ${fresh}s; ours / soffice: $(ratio "$ours" "$peer"), ours / fresh soffice: $(ratio "$ours" "$fresh")"
done
