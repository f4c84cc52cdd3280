#!/bin/sh
# PDF to Excel and to Word through quorvanta, as a user runs it, side by side
# with the poppler-based peers in one run; the peer's time as a ratio to ours
# (above 1: we are faster). Our times include process start, loading PDFium,
# intake, both parsers' loads, the positioned text of every page, the table
# rebuilding, the writer and the read-back check before publication.
#   - a 200-page table-heavy PDF (a title, a header and 40 rows of five
#     columns of names and numbers a page) to XLSX, against `pdftotext
#     -layout` on the same file (the lower bound of the text step);
#   - the same PDF to DOCX, against `pdftotext` followed by
#     `pandoc -f markdown -o out.docx`.
#
#   bench/documents/compare_pdf_office.sh [build folder] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release --target quorvanta pdfium
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
quorvanta=$(realpath "$build/bin/quorvanta")
library=$(realpath "$build/bin/libpdfium.so")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"
export QUORVANTA_PDFIUM="$library"

[ -f tables.pdf ] || python3 - tables.pdf 200 <<'PY'
import sys, zlib
out_path, pages = sys.argv[1], int(sys.argv[2])
names = "apples pears plums cherries grapes lemons limes melons oranges peaches".split()
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
kids = []
for p in range(pages):
    lines = ["BT /F1 14 Tf 180 760 Td (Quarterly figures, page %d) Tj ET" % (p + 1)]
    header = ["Item", "Units", "Price", "Revenue", "Share"]
    for c, word in enumerate(header):
        lines.append("BT /F1 9 Tf %d 730 Td (%s) Tj ET" % (60 + c * 105, word))
    for r in range(40):
        y = 716 - r * 16
        n = p * 40 + r
        cells = [names[n % 10] + " " + str(n), "{:,}".format(n * 37 % 100000), "%.2f" % (n % 997 / 7),
                 "{:,.2f}".format(n * 13.25), "%d%%" % (n % 100)]
        for c, text in enumerate(cells):
            lines.append("BT /F1 9 Tf %d %d Td (%s) Tj ET" % (60 + c * 105, y, text))
    content = zlib.compress("\n".join(lines).encode())
    page_id = len(objects) + 1
    objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (page_id + 1))
    objects.append(b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(content) + content + b"\nendstream")
    kids.append(b"%d 0 R" % page_id)
objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % pages
data = bytearray(b"%PDF-1.7\n")
offsets = []
for i, body in enumerate(objects):
    offsets.append(len(data))
    data += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
xref = len(data)
data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
for offset in offsets:
    data += b"%010d 00000 n \n" % offset
data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(out_path, "wb").write(data)
PY

. "$root/bench/timing.sh"

ours_xlsx=$(best_seconds_fresh 3 tables.xlsx "$quorvanta" run convert.pdf.xlsx tables.pdf)
peer_xlsx=$(best_seconds_fresh 3 peer.txt pdftotext -layout tables.pdf peer.txt)
ours_docx=$(best_seconds_fresh 3 tables.docx "$quorvanta" run convert.pdf.docx tables.pdf)
peer_docx=$(best_seconds_fresh 3 peer.docx sh -c 'pdftotext tables.pdf peer.md && pandoc -f markdown -o peer.docx peer.md')

printf '%-58s %9s %9s %10s\n' "work" "ours (s)" "peer (s)" "peer/ours"
printf '%-58s %9s %9s %10s\n' "200-page table PDF to XLSX (pdftotext -layout)" \
  "$ours_xlsx" "$peer_xlsx" "$(ratio "$peer_xlsx" "$ours_xlsx")"
printf '%-58s %9s %9s %10s\n' "200-page table PDF to DOCX (pdftotext + pandoc)" \
  "$ours_docx" "$peer_docx" "$(ratio "$peer_docx" "$ours_docx")"
