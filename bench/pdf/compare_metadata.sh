#!/bin/sh
# A title edit through quorvanta on a 30 MB PDF, as a user runs it, side by
# side with exiftool writing the same title and qpdf rewriting the same file;
# the peer's time as a ratio to ours (above 1: we are faster). Ours is a full
# rewrite in the classic layout plus the read-back check before publication;
# exiftool appends an incremental update; qpdf only rewrites.
#
#   bench/pdf/compare_metadata.sh [build folder] [work folder]
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
quorvanta=$(realpath "$build/bin/quorvanta")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"

[ -f big.pdf ] || python3 "$root/bench/pdf/make_bench_pdfs.py" heavy big.pdf 30

. "$root/bench/timing.sh"
ratio_peer() { ratio "$2" "$1"; }

ours=$(best_seconds_fresh 5 "big edited.pdf" "$quorvanta" run tool.pdf.edit_metadata big.pdf --param 'set={"title":"Q3 report"}')
exif=$(best_seconds_fresh 5 exif.pdf exiftool -q -PDF:Title="Q3 report" -o exif.pdf big.pdf)
qpdf_time=$(best_seconds_fresh 5 qpdf.pdf qpdf big.pdf qpdf.pdf)
# Equal settings: streams copied as stored, classic cross-reference table.
qpdf_same=$(best_seconds_fresh 5 qpdf.pdf qpdf --compress-streams=n --decode-level=none --object-streams=disable big.pdf qpdf.pdf)

printf '%-48s %10s %10s %8s\n' "work ($(du -m big.pdf | cut -f1) MB PDF)" "ours (s)" "peer (s)" "peer/ours"
printf '%-48s %10s %10s %8s\n' "title edit (exiftool -PDF:Title)" "$ours" "$exif" "$(ratio_peer "$ours" "$exif")"
printf '%-48s %10s %10s %8s\n' "title edit (qpdf rewrite, defaults)" "$ours" "$qpdf_time" "$(ratio_peer "$ours" "$qpdf_time")"
printf '%-48s %10s %10s %8s\n' "title edit (qpdf rewrite, streams as stored)" "$ours" "$qpdf_same" "$(ratio_peer "$ours" "$qpdf_same")"
