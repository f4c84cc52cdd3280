#!/bin/sh
# Markdown to a new Pages document through the document helper, side by side
# with pandoc writing a Word document from the same file, in one run.
#   - about 0.9 MB of Markdown: 50 sections, each a heading, 40 paragraphs of
#     about 450 bytes with a bold, an italic and a code run each (6,000 runs
#     in all) and a 4 × 3 table (50 tables); it stays under the preflight's
#     32,768 parser events and 1,000,000 UTF-16 units;
#   - quorvanta-doc-helper with a "markdown_to_pages" request against
#     `pandoc -f commonmark+pipe_tables -t docx` (pipe tables on, so both
#     sides build the same tables).
#
#   bench/documents/compare_pages_writer.sh [build folder] [work folder]
#
# Build the release preset first:
#   cmake --preset release && cmake --build --preset release --target quorvanta-doc-helper
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace quorvanta-doc-helper "${1:+$1/bin/quorvanta-doc-helper}" "${2:-}"
helper=$ours

# notes.md with SECTIONS sections (50 for the comparison; 25 for the scaling
# check: a linear writer takes half the time on half the file).
make_markdown() {
  awk -v sections="$1" 'BEGIN {
    split("report quarter figure budget growth review market sales plan team office data value risk result", w, " ")
    for (s = 1; s <= sections; s++) {
      printf "# Section %d\n\n", s
      for (p = 0; p < 40; p++) {
        line = ""
        for (k = 0; k < 60; k++) line = line w[(s * 7 + p * 13 + k * 3) % 15 + 1] " "
        printf "%s**bold %d** and *italic %d* with `code %d` %s\n\n", substr(line, 1, 200), p, s, k, substr(line, 200)
      }
      print "| item | amount | note |\n|---|---|---|\n| a | " s " | fine |\n| b | " s * 2 " | also |\n| c | " s * 3 " | done |\n"
    }
  }' > "$2"
}
[ -f notes.md ] || make_markdown 50 notes.md
[ -f half.md ] || make_markdown 25 half.md

for name in notes half; do
  cat > "$name.json" <<JSON
{"version":3,"kind":"markdown_to_pages","input_path":"$work/$name.md","input_format":"md","output_path":"$work/$name.pages","input_bytes":16777216,"output_bytes":67108864}
JSON
done
"$helper" --request-file "$work/notes.json" > answer.json
grep -q '"status":"ok"' answer.json || { cat answer.json >&2; exit 1; }

rounds=${rounds:-3}
for name in notes half; do
  bench_case "$name" "$helper" --request-file "$work/$name.json"
  bench_before "$name" rm -f "$name.pages"
done
bench_case peer pandoc -f commonmark+pipe_tables -t docx notes.md -o out/notes.docx
bench_rounds
rm -f notes.pages half.pages

echo "$(($(stat -c %s notes.md) / 1024)) KiB Markdown, 6,000 runs, 50 tables"
bench_header
bench_row "markdown_to_pages vs pandoc -t docx" notes peer
printf '%-44s %s\n' "whole file / half file (2.00 when linear)" "$(ratio "$(bench_median notes)" "$(bench_median half)")"
