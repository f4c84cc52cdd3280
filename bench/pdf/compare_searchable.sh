#!/bin/sh
# Making a scanned PDF searchable through quorvanta, as a user runs it, side
# by side in one run with ocrmypdf at the same settings: the same language,
# one tesseract thread a page, as many pages at once as there are processors
# (--jobs), each page's turn found (--rotate-pages), no optimisation; at its
# own choice of resolution, the images' 150 dpi, and at ours, 300 dpi, with
# --oversample 300. For scale, bare tesseract writing a PDF per page from
# pdftoppm's 300 dpi rasters, as many at once, without finding turns. The
# scan's pages are drawn from a text PDF; every second one is turned a
# quarter, a half or three quarters (TURNED=no leaves them upright).
# Seconds per page and the peers' times as ratios to ours (above 1: we are
# faster). Our time includes loading PDFium, both parsers, the 72 dpi
# baseline renders, finding each page's turn, recognition, the text layer
# and the read-back check (72 dpi renders and text extraction) before
# publication. Words are counted as pdftotext reads them, and the recall is
# of the words of the text PDF the scan was drawn from.
#
# The variants run in interleaved rounds (median and range of each; the
# ratios are of the medians), with the processor time (user + system,
# children included) of each beside its wall time.
#
#   PAGES=300 bench/pdf/compare_searchable.sh [build folder] [work folder] [rounds]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
quorvanta=$(realpath "$build/bin/quorvanta")
library=$(realpath "$build/bin/libpdfium.so")
work=${2:-$(mktemp -d)}
rounds=${3:-3}
pages=${PAGES:-20}
turned=${TURNED:-yes}
jobs=$(nproc)
mkdir -p "$work"
cd "$work"
export QUORVANTA_PDFIUM="$library"
export QUORVANTA_TESSERACT=/usr/bin/tesseract QUORVANTA_TESSDATA=/usr/share/tesseract-ocr/5/tessdata
export OMP_THREAD_LIMIT=1

if [ ! -f scan.pdf ]; then
  if [ "$turned" = yes ]; then
    python3 "$root/bench/pdf/make_bench_pdfs.py" scan scan.pdf "$pages" turned
  else
    python3 "$root/bench/pdf/make_bench_pdfs.py" scan scan.pdf "$pages"
  fi
  python3 "$root/bench/pdf/make_bench_pdfs.py" text text.pdf "$pages"
fi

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
peer_options="--skip-text --rotate-pages -l eng --jobs $jobs --optimize 0 --output-type pdf"
ours_run() { timed ours "scan searchable.pdf" "$quorvanta" run tool.pdf.make_searchable scan.pdf --param language=eng; }
# shellcheck disable=SC2086 # the options are words
peer_run() { timed peer peer.pdf ocrmypdf $peer_options scan.pdf peer.pdf; }
# shellcheck disable=SC2086
peer300_run() { timed peer300 peer300.pdf ocrmypdf $peer_options --oversample 300 scan.pdf peer300.pdf; }
bare_run() {
  timed bare bare sh -c 'mkdir -p bare && pdftoppm -r 300 -gray scan.pdf bare/p &&
    ls bare/*.pgm | xargs -P "$1" -I{} sh -c '\''tesseract "$1" "${1%.pgm}" -l eng pdf >/dev/null 2>&1'\'' _ {}' _ "$jobs"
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

# What the timed runs wrote: the words pdftotext reads, their recall, and
# whether 72 dpi renders of source and output are identical.
pdftotext text.pdf reference.txt
recall() {
  pdftotext "$1" found.txt
  python3 - reference.txt found.txt <<'EOF'
import collections, sys
expected = open(sys.argv[1]).read().split()
found = collections.Counter(open(sys.argv[2]).read().split())
hit = 0
for word in expected:
    if found[word] > 0:
        found[word] -= 1
        hit += 1
print(f"{sum(1 for _ in open(sys.argv[2]).read().split())} words, recall {hit / max(len(expected), 1):.3f}")
EOF
}
mkdir -p renders
pdftoppm -r 72 scan.pdf renders/a
pdftoppm -r 72 "scan searchable.pdf" renders/b
same=same
for f in renders/a-*.ppm; do cmp -s "$f" "renders/b-${f#renders/a-}" || same=differ; done

echo "$pages pages (turned: $turned), $jobs at once, $rounds interleaved rounds (median and range)"
printf '%-58s %22s %22s %9s\n' "work" "ours (s)" "peer (s)" "peer/ours"
printf '%-58s %22s %22s %9s\n' "scan searchable vs ocrmypdf --rotate-pages, wall" "$(shown times.ours)" \
  "$(shown times.peer)" "$(ratio_peer "$ours" "$peer")"
printf '%-58s %22s %22s %9s\n' "the same, processor time" "$(shown cpu.ours)" "$(shown cpu.peer)" \
  "$(ratio_peer "$(median cpu.ours)" "$(median cpu.peer)")"
printf '%-58s %22s %22s %9s\n' "vs ocrmypdf --rotate-pages --oversample 300, wall" "$(shown times.ours)" \
  "$(shown times.peer300)" "$(ratio_peer "$ours" "$peer300")"
printf '%-58s %22s %22s %9s\n' "vs pdftoppm -r 300 + tesseract pdf (no turns), wall" "$(shown times.ours)" \
  "$(shown times.bare)" "$(ratio_peer "$ours" "$bare")"
printf '%-58s %22s %22s\n' "seconds per page, wall medians: ours / ocrmypdf" "$(per_page "$ours")" "$(per_page "$peer")"
echo "ours: $(recall "scan searchable.pdf"); ocrmypdf: $(recall peer.pdf); at 300 dpi: $(recall peer300.pdf)"
echo "72 dpi renders of source and output: $same"
rm -f times.* cpu.* time.txt found.txt
