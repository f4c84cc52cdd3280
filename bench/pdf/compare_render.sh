#!/bin/sh
# PDF page images through quorvanta, as a user runs them, side by side with
# pdftoppm in one run; the peer's time as a ratio to ours (above 1: we are
# faster). Our times include process start, loading and fingerprinting the
# library, intake, the object reader's load and page-count check, rendering,
# encoding and the read-back validation before publication.
#   - a 20-page text PDF to PNG at 300 dpi, against pdftoppm -r 300 -png;
#   - the first load of libpdfium.so (quorvanta engines, which hashes it),
#     against sha256sum of the same file.
#
#   bench/pdf/compare_render.sh [build folder] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_pdfium_workspace "${1:-}" "${2:-}"
library=$QUORVANTA_PDFIUM

# Twenty US Letter pages of Helvetica text, 45 lines each.
[ -f pages.pdf ] || python3 - <<'PY'
lines = "\n".join(f"BT /F1 11 Tf 54 {740 - 15 * i} Td (Line {i}: offline file operations for Linux desktops, page text.) Tj ET"
                  for i in range(45))
objs = ["<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + " ".join(f"{4 + 2 * i} 0 R" for i in range(20)) + "] /Count 20 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
for i in range(20):
    objs.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents {5 + 2 * i} 0 R >>")
    objs.append(f"<< /Length {len(lines)} >>\nstream\n{lines}\nendstream")
out = "%PDF-1.7\n"
offsets = []
for n, o in enumerate(objs):
    offsets.append(len(out))
    out += f"{n + 1} 0 obj\n{o}\nendobj\n"
xref = len(out)
out += f"xref\n0 {len(objs) + 1}\n0000000000 65535 f \n" + "".join(f"{o:010d} 00000 n \n" for o in offsets)
out += f"trailer\n<< /Size {len(objs) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n"
open("pages.pdf", "w").write(out)
PY

bench_case png "$quorvanta" run convert.pdf.png pages.pdf
bench_before png rm -rf pages
bench_case peer_png pdftoppm -r 300 -png pages.pdf out/page
bench_case load "$quorvanta" engines
bench_case peer_load sha256sum "$library"
bench_rounds
rm -rf pages
bench_header
bench_row "20-page PDF to PNG at 300 dpi (pdftoppm)" png peer_png
bench_row "libpdfium.so load incl. SHA-256 (sha256sum)" load peer_load
