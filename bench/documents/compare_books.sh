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
build=${1:-$root/build/release}
quorvanta=$(realpath "$build/bin/quorvanta")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"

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

. "$root/bench/timing.sh"
ours_epub=$(best_seconds_fresh 3 ebook.epub "$quorvanta" run convert.md.epub ebook.md)
peer_epub=$(best_seconds_fresh 3 peer.epub pandoc -f markdown -t epub3 ebook.md -o peer.epub)
ours_docx=$(best_seconds_fresh 3 letter.docx "$quorvanta" run convert.md.docx letter.md)
peer_docx=$(best_seconds_fresh 3 peer.docx pandoc -f markdown -t docx letter.md -o peer.docx)
printf '%-36s %9s %9s %10s\n' "work" "ours (s)" "peer (s)" "peer/ours"
printf '%-36s %9s %9s %10s\n' "Markdown $(($(stat -c %s ebook.md) / 1024)) KiB to EPUB (pandoc)" \
  "$ours_epub" "$peer_epub" "$(ratio "$peer_epub" "$ours_epub")"
printf '%-36s %9s %9s %10s\n' "Markdown $(($(stat -c %s letter.md) / 1024)) KiB to Word (pandoc)" \
  "$ours_docx" "$peer_docx" "$(ratio "$peer_docx" "$ours_docx")"
