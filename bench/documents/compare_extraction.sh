#!/bin/sh
# Documents to Markdown and HTML through quorvanta and the document helper,
# side by side with pandoc on the same file, in one run. The helper here is
# a small script that answers the helper protocol by running pandoc itself
# (pandoc -f docx -t gfm), so "helper alone" is exactly the converter's own
# work and the ratio ours / helper alone is our share: the snapshot copy,
# the request and answer checks, the rendering and the read-back check.
#   - a 200-page DOCX (about 100,000 words, headings, lists and tables) made
#     by pandoc from generated Markdown;
#   - convert.docx.md and convert.docx.html against `pandoc -t markdown`
#     and `pandoc -t html` on the same file.
#
#   bench/documents/compare_extraction.sh [build folder] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace quorvanta "${1:+$1/bin/quorvanta}" "${2:-}"
quorvanta=$ours

if [ ! -f report.docx ]; then
  awk 'BEGIN {
    split("report quarter figure budget growth review market sales plan team office data value risk result", w, " ")
    for (page = 1; page <= 200; page++) {
      if (page % 10 == 1) printf "# Part %d\n\n", (page + 9) / 10
      printf "## Section %d\n\n", page
      for (p = 0; p < 3; p++) {
        line = ""
        for (k = 0; k < 150; k++) line = line w[(page * 7 + p * 13 + k * 3) % 15 + 1] (k % 12 == 11 ? ". " : " ")
        print line "\n"
      }
      print "- first point of page " page "\n- second point\n- third point\n"
      print "| item | amount | note |\n|---|---|---|\n| a | " page " | fine |\n| b | " page * 2 " | also fine |\n"
    }
  }' > source.md
  pandoc -f markdown -t docx source.md -o report.docx
fi

cat > pandoc-helper <<'HELPER'
#!/bin/sh
request=$(cat "$2")
in=$(printf '%s' "$request" | sed 's/.*"input_path":"\([^"]*\)".*/\1/')
out=$(printf '%s' "$request" | sed 's/.*"output_path":"\([^"]*\)".*/\1/')
if pandoc -f docx -t gfm --wrap=none "$in" -o "$out" 2>/dev/null; then
  printf '{"version":3,"status":"ok","warnings":[],"omissions":{"images":0,"links":0},"needs_ocr":false,"error":null}'
else
  printf '{"version":3,"status":"error","warnings":[],"needs_ocr":false,"error":{"code":"decode","message":"pandoc failed"}}'
fi
HELPER
chmod +x pandoc-helper
export QUORVANTA_DOC_HELPER="$work/pandoc-helper"

rounds=${rounds:-3}
bench_case alone pandoc -f docx -t gfm --wrap=none report.docx -o out/alone.md
bench_case md_ours "$quorvanta" run convert.docx.md report.docx
bench_before md_ours rm -f report.md
bench_case html_ours "$quorvanta" run convert.docx.html report.docx
bench_before html_ours rm -f report.html
bench_case md_peer pandoc -f docx -t markdown report.docx -o out/peer.md
bench_case html_peer pandoc -f docx -t html -s report.docx -o out/peer.html
bench_rounds
rm -f report.md report.html

echo "$(($(stat -c %s report.docx) / 1024)) KiB DOCX, 200 pages"
bench_header
bench_row "convert.docx.md vs helper alone" md_ours alone
bench_row "convert.docx.html vs helper alone" html_ours alone
bench_row "convert.docx.md vs pandoc -t markdown" md_ours md_peer
bench_row "convert.docx.html vs pandoc -t html -s" html_ours html_peer
