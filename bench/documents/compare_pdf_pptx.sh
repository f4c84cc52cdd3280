#!/bin/sh
# PDF to PowerPoint through quorvanta, as a user runs it, side by side with
# `pdftoppm -jpeg -jpegopt quality=90 -r 300` (the same page pictures at the
# same resolution and JPEG quality) in one run, on 100-page and 500-page
# slide-sized PDFs; also our page rendering alone (`convert.pdf.jpg`), the
# step that the PDF engine performs for the presentation. Our times include the private snapshot, the
# page text for the notes, rendering, the package writer and its re-read
# check (every picture decoded again) before publication. Peak memory (RSS)
# of both sides from GNU time.
#
#   bench/documents/compare_pdf_pptx.sh [build folder] [work folder]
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

# slides OUT PAGES: 16:9 pages of 480 x 270 points, a heading and six
# bullet lines each (a deck exported to PDF). Letter pages at 300 DPI would
# take 500 pages past the default 512 MiB output limit.
slides() {
  [ -f "$1" ] && return
  python3 - "$1" "$2" <<'PY'
import sys, zlib
out_path, pages = sys.argv[1], int(sys.argv[2])
words = "quarterly revenue growth customer support archive budget limit output review plan".split()
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
kids = []
for p in range(pages):
    lines = ["BT /F1 24 Tf 30 220 Td (Section %d: %s) Tj ET" % (p + 1, words[p % len(words)])]
    for b in range(6):
        text = " ".join(words[(p + b + k) % len(words)] for k in range(6))
        lines.append("BT /F1 13 Tf 40 %d Td (- %s) Tj ET" % (180 - b * 24, text))
    lines.append("0.2 0.4 0.8 rg 380 20 80 40 re f")
    content = zlib.compress("\n".join(lines).encode())
    page_id = len(objects) + 1
    objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 480 270] /Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (page_id + 1))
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
}
slides deck100.pdf 100
slides deck500.pdf 500

. "$root/bench/timing.sh"

# peak_kb CMD...: the peak resident size of one run, in KiB.
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

printf '%-40s %9s %9s %10s %12s %12s\n' "work" "ours (s)" "peer (s)" "peer/ours" "ours (MiB)" "peer (MiB)"
for pages in 100 500; do
  ours=$(best_seconds_fresh 1 deck$pages.pptx "$quorvanta" run convert.pdf.pptx deck$pages.pdf)
  rm -rf peer && mkdir peer
  peer=$(best_seconds_fresh 1 "" pdftoppm -jpeg -jpegopt quality=90 -r 300 deck$pages.pdf peer/page)
  rm -f deck$pages.pptx
  ours_kb=$(peak_kb "$quorvanta" run convert.pdf.pptx deck$pages.pdf)
  rm -rf peer && mkdir peer
  peer_kb=$(peak_kb pdftoppm -jpeg -jpegopt quality=90 -r 300 deck$pages.pdf peer/page)
  printf '%-40s %9s %9s %10s %12s %12s\n' "$pages-page PDF to PPTX (pdftoppm q90 300 dpi)" \
    "$ours" "$peer" "$(ratio "$peer" "$ours")" "$((ours_kb / 1024))" "$((peer_kb / 1024))"
  rm -f deck$pages.pptx
  mkdir -p raster && cp deck$pages.pdf raster/
  alone=$(best_seconds 1 sh -c "cd raster && rm -rf .quorvanta-* deck$pages-*.jpg && \"$quorvanta\" run convert.pdf.jpg deck$pages.pdf")
  printf '%-40s %9s %9s %10s\n' "  rendering alone (convert.pdf.jpg)" "$alone" "$peer" "$(ratio "$peer" "$alone")"
  rm -rf raster
done
