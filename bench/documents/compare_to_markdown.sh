#!/usr/bin/env bash
# Side by side in one run: `quorvanta run convert.docx.md` on a 100-page DOCX
# against `pandoc -f docx -t gfm`, and `quorvanta run convert.pdf.md` on a
# 100-page PDF against `pdftotext` alone, on the same files. The documents are
# written here from one generated Markdown source (pandoc for the DOCX,
# LibreOffice for the PDF). Interleaved rounds (bench/timing.sh), medians
# and ranges.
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

. bench/timing.sh
printf '{"version":3,"kind":"to_markdown","input_path":"%s","input_format":"pdf","output_path":"%s","input_bytes":536870912,"output_bytes":67108864}' \
  "$work/report.pdf" "$work/helper.md" > "$work/helper-request.json"
cd "$work"
bench_case docx_ours sh -c "rm -f report.md && '$quorvanta' run convert.docx.md report.docx"
bench_case docx_peer pandoc -f docx -t gfm report.docx
bench_case pdf_ours sh -c "rm -f helper.md && '$helper' < helper-request.json | grep -q '\"status\":\"ok\"'"
bench_case pdf_peer pdftotext report.pdf -
bench_rounds
echo "$pages pages"
bench_header
bench_row "docx vs pandoc -f docx -t gfm" docx_ours docx_peer
bench_row "pdf (doc helper) vs pdftotext" pdf_ours pdf_peer
