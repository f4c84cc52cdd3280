#!/bin/sh
# The bounded Office XML scan (rFonts of a 50 MiB word/document.xml) and the
# DrawingML run-font pass (a 50 MiB slide) beside `xmllint --stream --noout`
# on the same files; the font resolution of a 100 MiB DOCX (90 MiB of
# pictures, one missing family) beside `unzip -t` of the same file; in one
# run, each side the best of three on a shared machine.
#   bench/documents/office_fonts/compare_office_fonts.sh build/release
set -eu
build=${1:-build/release}
bench="$build/bin/office_fonts_bench"
work=$(mktemp -d /tmp/office-fonts-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
best() { printf '%s\n' "$@" | sort -g | head -n 1; }
peer_time() {
  t0=$(now); "$@" > /dev/null; t1=$(now)
  echo "$t1 - $t0" | bc -l
}
compare() {  # kind label peer-command...
  kind=$1; label=$2; shift 2
  a=$("$bench" RUN "$kind" 0 "$work/$kind.in" | awk '{print $2}')
  b=$("$bench" RUN "$kind" 0 "$work/$kind.in" | awk '{print $2}')
  c=$("$bench" RUN "$kind" 0 "$work/$kind.in" | awk '{print $2}')
  ours=$(best "$a" "$b" "$c")
  peer=$(best "$(peer_time "$@")" "$(peer_time "$@")" "$(peer_time "$@")")
  printf '%s: ours %.3f s, %s %.3f s, ratio %.2f\n' "$kind" "$ours" "$label" "$peer" "$(echo "$ours / $peer" | bc -l)"
}
"$bench" WRITE document 50 "$work/document.in"
"$bench" WRITE slide 50 "$work/slide.in"
"$bench" WRITE docx 100 "$work/docx.in"
compare document "xmllint --stream" xmllint --stream --noout "$work/document.in"
compare slide "xmllint --stream" xmllint --stream --noout "$work/slide.in"
compare docx "unzip -t" unzip -tq "$work/docx.in"
