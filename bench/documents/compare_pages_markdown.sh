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
  bench_case "ours_$paragraphs" "$helper" --request-file "$dir/request.json"
  bench_before "ours_$paragraphs" rm -f "$dir/out.md"
  bench_case "peer_$paragraphs" pandoc -f docx -t gfm -o "$dir/peer.md" "$dir/doc.docx"
done
rounds=${rounds:-3}
bench_rounds
bench_header
for paragraphs in 10000 20000; do
  bench_row "$paragraphs paragraphs vs pandoc -f docx -t gfm" "ours_$paragraphs" "peer_$paragraphs"
done
echo "twice the document: $(ratio "$(bench_median ours_20000)" "$(bench_median ours_10000)") times the time"
