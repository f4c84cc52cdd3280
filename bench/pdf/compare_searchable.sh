#!/bin/sh
# Making a scanned PDF searchable through quorvanta, as a user runs it, side
# by side in one run with ocrmypdf --skip-text (same language, one tesseract
# thread, no optimisation; at its own choice of resolution, the images'
# 150 dpi, and at ours, 300 dpi, with --oversample 300) and with bare tesseract writing a PDF per page
# from pdftoppm's 300 dpi rasters. Seconds per page and the peers' times as
# ratios to ours (above 1: we are faster). Our time includes loading PDFium,
# both parsers, the 72 dpi baseline renders, recognition, the text layer and
# the read-back check (72 dpi renders and text extraction) before
# publication. For scale, the last row times what the appearance proof costs
# a poppler user: pdftoppm -r 72 of source and output.
#
# The variants run in interleaved rounds (median and range of each; the
# ratios are of the medians), with the processor time (user + system,
# children included) of each beside its wall time.
#
#   bench/pdf/compare_searchable.sh [build folder] [work folder] [rounds]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
quorvanta=$(realpath "$build/bin/quorvanta")
library=$(realpath "$build/bin/libpdfium.so")
work=${2:-$(mktemp -d)}
rounds=${3:-3}
mkdir -p "$work"
cd "$work"
export QUORVANTA_PDFIUM="$library"
export QUORVANTA_TESSERACT=/usr/bin/tesseract QUORVANTA_TESSDATA=/usr/share/tesseract-ocr/5/tessdata
export OMP_THREAD_LIMIT=1

pages=20
[ -f scan.pdf ] || python3 "$root/bench/pdf/make_bench_pdfs.py" scan scan.pdf "$pages"

. "$root/bench/timing.sh"
ratio_peer() { ratio "$2" "$1"; }
per_page() { echo "scale=3; $1 / $pages" | bc; }

# One timed run of a variant: wall seconds to times.NAME, user + system
# seconds (children included) to cpu.NAME.
timed() {
  name=$1 output=$2
  shift 2
  rm -rf "$output"
  /usr/bin/time -f '%e %U %S' -o time.txt "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  awk '{ print $1 }' time.txt >>"times.$name"
  awk '{ print $2 + $3 }' time.txt >>"cpu.$name"
}
ours_run() { timed ours "scan searchable.pdf" "$quorvanta" run tool.pdf.make_searchable scan.pdf --param language=eng; }
peer_run() { timed peer peer.pdf ocrmypdf --skip-text -l eng --jobs 1 --optimize 0 --output-type pdf scan.pdf peer.pdf; }
peer300_run() {
  timed peer300 peer300.pdf ocrmypdf --skip-text -l eng --jobs 1 --optimize 0 --oversample 300 --output-type pdf \
    scan.pdf peer300.pdf
}
bare_run() {
  timed bare bare sh -c 'mkdir -p bare && pdftoppm -r 300 -gray scan.pdf bare/p &&
    for f in bare/*.pgm; do tesseract "$f" "${f%.pgm}" -l eng pdf >/dev/null 2>&1; done'
}
# Interleaved rounds: every variant once per round.
rm -f times.* cpu.*
round=0
while [ "$round" -lt "$rounds" ]; do
  round=$((round + 1))
  ours_run; peer_run; peer300_run; bare_run
done
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
shown() { summary <"$1"; }
ours=$(median times.ours)
peer=$(median times.peer)
peer300=$(median times.peer300)
bare=$(median times.bare)

# What the timed run wrote: the words pdftotext reads, and whether 72 dpi
# renders of source and output are identical.
words=$(pdftotext "scan searchable.pdf" - | wc -w)
peer_words=$(pdftotext peer.pdf - | wc -w)
mkdir -p renders
pdftoppm -r 72 scan.pdf renders/a
pdftoppm -r 72 "scan searchable.pdf" renders/b
same=same
for f in renders/a-*.ppm; do cmp -s "$f" "renders/b-${f#renders/a-}" || same=differ; done

pdftoppm72=$(best_seconds_fresh 3 renders/c sh -c 'mkdir -p renders/c && pdftoppm -r 72 scan.pdf renders/c/a &&
  pdftoppm -r 72 "scan searchable.pdf" renders/c/b')

echo "$pages pages, $rounds interleaved rounds (median and range)"
printf '%-52s %22s %22s %9s\n' "work" "ours (s)" "peer (s)" "peer/ours"
printf '%-52s %22s %22s %9s\n' "scan searchable vs ocrmypdf --skip-text, wall" "$(shown times.ours)" \
  "$(shown times.peer)" "$(ratio_peer "$ours" "$peer")"
printf '%-52s %22s %22s %9s\n' "the same, processor time" "$(shown cpu.ours)" "$(shown cpu.peer)" \
  "$(ratio_peer "$(median cpu.ours)" "$(median cpu.peer)")"
printf '%-52s %22s %22s %9s\n' "vs ocrmypdf --skip-text --oversample 300, wall" "$(shown times.ours)" \
  "$(shown times.peer300)" "$(ratio_peer "$ours" "$peer300")"
printf '%-52s %22s %22s %9s\n' "vs pdftoppm -r 300 + tesseract pdf, wall" "$(shown times.ours)" "$(shown times.bare)" \
  "$(ratio_peer "$ours" "$bare")"
printf '%-52s %22s %22s\n' "seconds per page, wall medians: ours / ocrmypdf" "$(per_page "$ours")" "$(per_page "$peer")"
printf '%-52s %22s\n' "pdftoppm -r 72 of source and output (both renders), s" "$pdftoppm72"
echo "words found: ours $words, ocrmypdf $peer_words; 72 dpi renders of source and output: $same"
rm -f times.* cpu.* time.txt
