#!/bin/sh
# office_to_pdf of quorvanta-doc-helper on a 20-page DOCX, a 5-sheet XLSX
# and a 30-slide PPTX (Calibri text, so the font resolution rewrites each
# package), side by side with `soffice --headless --convert-to pdf` on the
# same files with a warm profile of its own. Ours starts LibreOffice with a
# fresh profile every time, as the helper always does, so soffice with a
# fresh profile per run is timed too.
#
# The three sides run in turn, RUNS rounds per file (default 7), and each
# side's median is reported: on a shared machine one lucky or unlucky run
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
ours_run() { rm -f ours/out.pdf; "$helper" --request-file "$work/request-$1.json" | grep -q '"status":"ok"'; }
peer_run() {
  soffice -env:UserInstallation="file://$work/peer-profile" --headless --convert-to pdf --outdir peer "$1"
}
peer_fresh_run() {
  rm -rf "$work/fresh-profile"
  soffice -env:UserInstallation="file://$work/fresh-profile" --headless --convert-to pdf --outdir peer "$1"
}
# Seconds one run of the command takes; a failing run stops the script.
seconds() {
  start=$(now)
  if ! "$@" >/dev/null 2>&1; then
    echo "failed: $*" >&2
    exit 1
  fi
  end=$(now)
  echo "$end - $start" | bc
}
median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {printf "%.3f\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# The peer's profile is made once, before any timing.
peer_run report.docx >/dev/null 2>&1

for pair in report.docx:docx book.xlsx:xlsx deck.pptx:pptx; do
  file=${pair%%:*} format=${pair##*:}
  request "$file" "$format"
  ours_all= peer_all= fresh_all=
  i=0
  while [ "$i" -lt "$runs" ]; do
    i=$((i + 1))
    ours_all="$ours_all $(seconds ours_run "$format")"
    peer_all="$peer_all $(seconds peer_run "$file")"
    fresh_all="$fresh_all $(seconds peer_fresh_run "$file")"
  done
  ours=$(echo "$ours_all" | median) peer=$(echo "$peer_all" | median) fresh=$(echo "$fresh_all" | median)
  pages_ours=$(pdfinfo ours/out.pdf | awk '/^Pages:/ {print $2}')
  pages_peer=$(pdfinfo "peer/${file%.*}.pdf" | awk '/^Pages:/ {print $2}')
  echo "$file: medians of $runs: quorvanta-doc-helper ${ours}s ($pages_ours pages), soffice --convert-to pdf ${peer}s ($pages_peer pages), with a fresh profile ${fresh}s; ours / soffice: $(ratio "$ours" "$peer"), ours / fresh soffice: $(ratio "$ours" "$fresh")"
done
