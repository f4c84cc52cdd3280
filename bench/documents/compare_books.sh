#!/bin/sh
# Markdown to EPUB and to Word through quorvanta, the output's re-read
# validation included, side by side with `pandoc -t epub3` and
# `pandoc -t docx` on the same text, in one run: about 5 MB (EPUB) and 6 MB
# (Word) of Markdown in long paragraphs with a level-1 heading every 50
# paragraphs, within the Markdown preflight's event and text budgets at the
# default limits.
#
#   bench/documents/compare_books.sh [build folder] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace quorvanta "${1:+$1/bin/quorvanta}" "${2:-}"
quorvanta=$ours

# generate FILE PARAGRAPHS
generate() {
  [ -f "$1" ] && return
  awk -v count="$2" 'BEGIN {
    split("the river ran past old mills and quiet fields while evening light settled over every roof", w, " ")
    for (p = 0; p < count; p++) {
      if (p % 50 == 0) printf "# Chapter %d\n\n", p / 50 + 1
      line = ""
      for (k = 0; k < 420; k++) line = line w[(p * 5 + k * 7) % 16 + 1] (k % 14 == 13 ? ". " : " ")
      print line "\n"
    }
  }' > "$1"
}
generate ebook.md 2000
generate letter.md 2400

rounds=${rounds:-3}
bench_case epub_ours "$quorvanta" run convert.md.epub ebook.md
bench_before epub_ours rm -f ebook.epub
bench_case epub_peer pandoc -f markdown -t epub3 ebook.md -o out/peer.epub
bench_case docx_ours "$quorvanta" run convert.md.docx letter.md
bench_before docx_ours rm -f letter.docx
bench_case docx_peer pandoc -f markdown -t docx letter.md -o out/peer.docx
bench_rounds
rm -f ebook.epub letter.docx
bench_header
bench_row "Markdown $(($(stat -c %s ebook.md) / 1024)) KiB to EPUB (pandoc)" epub_ours epub_peer
bench_row "Markdown $(($(stat -c %s letter.md) / 1024)) KiB to Word (pandoc)" docx_ours docx_peer
