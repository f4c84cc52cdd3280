#!/bin/sh
# Markdown to EPUB through quorvanta, the book's re-read validation included,
# side by side with `pandoc -t epub3` on the same text, in one run: about
# 5 MB of Markdown in long paragraphs with a level-1 heading every 50
# paragraphs (within the Markdown preflight's event and text budgets at the
# default limits).
#
#   bench/documents/compare_epub.sh [build folder] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
quorvanta=$(realpath "$build/bin/quorvanta")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"

if [ ! -f book.md ]; then
  awk 'BEGIN {
    split("the river ran past old mills and quiet fields while evening light settled over every roof", w, " ")
    for (p = 0; p < 2000; p++) {
      if (p % 50 == 0) printf "# Chapter %d\n\n", p / 50 + 1
      line = ""
      for (k = 0; k < 420; k++) line = line w[(p * 5 + k * 7) % 16 + 1] (k % 14 == 13 ? ". " : " ")
      print line "\n"
    }
  }' > book.md
fi

. "$root/bench/timing.sh"
ours=$(best_seconds_fresh 3 book.epub "$quorvanta" run convert.md.epub book.md)
peer=$(best_seconds_fresh 3 peer.epub pandoc -f markdown -t epub3 book.md -o peer.epub)
kib=$(($(stat -c %s book.md) / 1024))
echo "Markdown $kib KiB to EPUB: quorvanta ${ours}s, pandoc -t epub3 ${peer}s; pandoc / ours: $(ratio "$peer" "$ours")"
