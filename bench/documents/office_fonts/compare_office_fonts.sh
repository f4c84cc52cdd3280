#!/bin/sh
# The bounded Office XML scan (rFonts of a 50 MiB word/document.xml) and the
# DrawingML run-font pass (a 50 MiB slide) beside `xmllint --stream --noout`
# on the same files; the font resolution of a 100 MiB DOCX (90 MiB of
# pictures, one missing family) beside `unzip -t` of the same file; in one run.
#   bench/documents/office_fonts/compare_office_fonts.sh build/release
set -eu
build=${1:-build/release}
bench="$build/bin/office_fonts_bench"
work=$(mktemp -d /tmp/office-fonts-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
for kind in document slide; do
  "$bench" WRITE "$kind" 50 "$work/$kind.xml"
  ours=$("$bench" RUN "$kind" 50 "$work/$kind.xml" | awk '{print $2}')
  t0=$(now); xmllint --stream --noout "$work/$kind.xml"; t1=$(now)
  peer=$(echo "$t1 - $t0" | bc -l)
  printf '%s 50 MiB: ours %.3f s, xmllint --stream %.3f s, ratio %.2f\n' \
    "$kind" "$ours" "$peer" "$(echo "$ours / $peer" | bc -l)"
done
"$bench" WRITE docx 100 "$work/in.docx"
ours=$("$bench" RUN docx 100 "$work/in.docx" | awk '{print $2}')
t0=$(now); unzip -tq "$work/in.docx" > /dev/null; t1=$(now)
peer=$(echo "$t1 - $t0" | bc -l)
printf 'docx 100 MiB: resolve %.3f s, unzip -t %.3f s, ratio %.2f\n' "$ours" "$peer" "$(echo "$ours / $peer" | bc -l)"
