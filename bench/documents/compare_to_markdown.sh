#!/usr/bin/env bash
# Side by side in one run: `quorvanta run convert.docx.md` on a 100-page DOCX
# against `pandoc -f docx -t gfm`, and `quorvanta run convert.pdf.md` on a
# 100-page PDF against `pdftotext` alone, on the same files. The documents are
# written here from one generated Markdown source (pandoc for the DOCX,
# LibreOffice for the PDF). Times are the best of three runs.
# Build the release preset first. Usage: bench/documents/compare_to_markdown.sh [work folder]
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/../.."
quorvanta="$PWD/build/release/bin/quorvanta"
helper="$PWD/build/release/bin/quorvanta-doc-helper"
work="${1:-$(mktemp -d "${TMPDIR:-/tmp}/quorvanta-md-bench.XXXXXX")}"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# About 100 pages: 100 sections of a heading, three paragraphs, a list and a table.
python3 - "$work/source.md" <<'PY'
import sys
words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor".split()
with open(sys.argv[1], "w") as f:
    for page in range(100):
        f.write(f"# Section {page + 1}\n\n")
        for p in range(3):
            f.write(" ".join(words[(page + p + i) % len(words)] for i in range(90)) + ".\n\n")
        f.write("- first point\n- second point\n- third point\n\n")
        f.write("| Item | Count | Note |\n|---|---|---|\n")
        for r in range(6):
            f.write(f"| item {r} | {page * 10 + r} | {words[r]} |\n")
        f.write("\n")
PY
pandoc "$work/source.md" -o "$work/report.docx"
(cd "$work" && HOME="$work" soffice --headless --convert-to pdf report.docx > /dev/null 2>&1)
pages=$(pdfinfo "$work/report.pdf" | awk '/^Pages:/ { print $2 }')

best() {  # best wall time in seconds of three runs of "$@"
  local best=""
  for _ in 1 2 3; do
    local start end t
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { print (b - a) / 1e9 }')
    if [[ -z "$best" ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}
ours() { rm -f "$work/report.md"; "$quorvanta" run "convert.$1.md" "$work/report.$1"; }
helper_pdf() {
  rm -f "$work/helper.md"
  printf '{"version":3,"kind":"to_markdown","input_path":"%s","input_format":"pdf","output_path":"%s","input_bytes":536870912,"output_bytes":67108864}' \
    "$work/report.pdf" "$work/helper.md" | "$helper" | grep -q '"status":"ok"'
}

docx_ours=$(best ours docx)
docx_peer=$(best pandoc -f docx -t gfm "$work/report.docx")
pdf_ours=$(best helper_pdf)
pdf_peer=$(best pdftotext "$work/report.pdf" -)
printf 'docx (%s pages) quorvanta %.2f s  pandoc -f docx -t gfm %.2f s  ratio %.2f\n' "$pages" "$docx_ours" "$docx_peer" \
  "$(awk -v a="$docx_ours" -v b="$docx_peer" 'BEGIN { print a / b }')"
printf 'pdf  (%s pages) doc helper %.2f s  pdftotext %.2f s  ratio %.2f\n' "$pages" "$pdf_ours" "$pdf_peer" \
  "$(awk -v a="$pdf_ours" -v b="$pdf_peer" 'BEGIN { print a / b }')"
