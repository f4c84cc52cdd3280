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
build=${1:-$root/build/release}
quorvanta=$(realpath "$build/bin/quorvanta")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
work=$(realpath "$work")
cd "$work"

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

. "$root/bench/timing.sh"
seconds() { best_seconds_fresh 3 "$@"; }

alone=$(seconds alone.md pandoc -f docx -t gfm --wrap=none report.docx -o alone.md)
ours_md=$(seconds report.md "$quorvanta" run convert.docx.md report.docx)
ours_html=$(seconds report.html "$quorvanta" run convert.docx.html report.docx)
peer_md=$(seconds peer.md pandoc -f docx -t markdown report.docx -o peer.md)
peer_html=$(seconds peer.html pandoc -f docx -t html -s report.docx -o peer.html)

kib=$(($(stat -c %s report.docx) / 1024))
printf '%-44s %9s %9s %9s\n' "work ($kib KiB DOCX, 200 pages)" "ours (s)" "peer (s)" "ours/peer"
printf '%-44s %9s %9s %9s\n' "convert.docx.md vs helper alone" "$ours_md" "$alone" "$(ratio "$ours_md" "$alone")"
printf '%-44s %9s %9s %9s\n' "convert.docx.html vs helper alone" "$ours_html" "$alone" "$(ratio "$ours_html" "$alone")"
printf '%-44s %9s %9s %9s\n' "convert.docx.md vs pandoc -t markdown" "$ours_md" "$peer_md" "$(ratio "$ours_md" "$peer_md")"
printf '%-44s %9s %9s %9s\n' "convert.docx.html vs pandoc -t html -s" "$ours_html" "$peer_html" "$(ratio "$ours_html" "$peer_html")"
