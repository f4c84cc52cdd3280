#!/bin/sh
# The bounded Office XML scan (rFonts of a 50 MiB word/document.xml) and the
# DrawingML run-font pass (a 50 MiB slide) beside `xmllint --stream --noout`
# on the same files; the font resolution of a 100 MiB DOCX (90 MiB of
# pictures, one missing family) beside `unzip -t` of the same file; in one
# run, interleaved rounds (bench/timing.sh, default 3) on a shared machine.
# Our side times itself (office_fonts_bench RUN prints its seconds).
#   bench/documents/office_fonts/compare_office_fonts.sh [build folder]
set -eu
root=$(cd "$(dirname "$0")/../../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace office_fonts_bench "${1:+$1/bin/office_fonts_bench}" "$(mktemp -d /tmp/office-fonts-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
rounds=${rounds:-3}
"$ours" WRITE document 50 "$work/document.in"
"$ours" WRITE slide 50 "$work/slide.in"
"$ours" WRITE docx 100 "$work/docx.in"
for kind in document slide docx; do
  bench_reported "${kind}_ours" sh -c "'$ours' RUN $kind 0 '$work/$kind.in' | awk '{ print \$2 }'"
done
bench_case document_peer xmllint --stream --noout "$work/document.in"
bench_case slide_peer xmllint --stream --noout "$work/slide.in"
bench_case docx_peer unzip -tq "$work/docx.in"
bench_rounds
bench_header
bench_row "document vs xmllint --stream" document_ours document_peer
bench_row "slide vs xmllint --stream" slide_ours slide_peer
bench_row "docx vs unzip -t" docx_ours docx_peer
