#!/bin/sh
# A Pages document of 10,000 paragraphs, 10,000 bold runs and 50 tables to
# Markdown through quorvanta-doc-helper, side by side with
# `pandoc -f docx -t gfm` on a DOCX of the same content (made by pandoc from
# the same Markdown); then the document twice as large, to show the time
# grows with the size, not faster.
#
#   bench/documents/compare_pages_markdown.sh [build folder] [work folder]
#
# Build the release preset first:
#   cmake --preset release && cmake --build --preset release --target quorvanta-doc-helper pages_markdown_bench
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
build=${1:-$root/build/release}
helper=$(realpath "$build/bin/quorvanta-doc-helper")
generate=$(realpath "$build/bin/pages_markdown_bench")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
work=$(realpath "$work")

for paragraphs in 10000 20000; do
  dir="$work/p$paragraphs"
  "$generate" "$paragraphs" "$dir"
  pandoc -f gfm -t docx -o "$dir/doc.docx" "$dir/doc.md"
  printf '{"version":3,"kind":"to_markdown","input_path":"%s/doc.pages","input_format":"pages","output_path":"%s/out.md","input_bytes":536870912,"output_bytes":67108864}' \
    "$dir" "$dir" > "$dir/request.json"
  response=$("$helper" --request-file "$dir/request.json")
  case "$response" in *'"status":"ok"'*) ;; *) echo "failed: $response" >&2; exit 1 ;; esac
  ours=$(best_seconds_fresh 3 "$dir/out.md" "$helper" --request-file "$dir/request.json")
  peer=$(best_seconds 3 pandoc -f docx -t gfm -o "$dir/peer.md" "$dir/doc.docx")
  echo "$paragraphs paragraphs: quorvanta-doc-helper ${ours}s, pandoc -f docx -t gfm ${peer}s; pandoc / ours: $(ratio "$peer" "$ours")"
  eval "ours_$paragraphs=$ours"
done
echo "twice the document: $(ratio "$ours_20000" "$ours_10000") times the time"
