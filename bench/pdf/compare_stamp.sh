#!/bin/sh
# Watermarking a 500-page PDF through quorvanta, as a user runs it, side by
# side with qpdf overlaying a one-page stamp PDF on every page (the stamping
# alone, no verification). Ours is timed twice: with PDFium named at a missing
# path, so it is not loaded (stamping, the
# byte/page/label read-back) and with it (plus two renders of every page for
# the visual check), so the check's share shows.
#
#   bench/pdf/compare_stamp.sh [build folder] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_pdfium_workspace "${1:-}" "${2:-}"
library=$QUORVANTA_PDFIUM

# 500 A4 pages of Helvetica text, 50 lines each, and a stamp page for qpdf.
[ -f pages.pdf ] || python3 - <<'PY'
def pdf(objs):
    out = "%PDF-1.7\n"
    offsets = []
    for n, o in enumerate(objs):
        offsets.append(len(out))
        out += f"{n + 1} 0 obj\n{o}\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objs) + 1}\n0000000000 65535 f \n" + "".join(f"{o:010d} 00000 n \n" for o in offsets)
    return out + f"trailer\n<< /Size {len(objs) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n"

pages = 500
lines = "\n".join(f"BT /F1 10 Tf 50 {800 - 15 * i} Td (Line {i}: offline file operations for Linux desktops.) Tj ET"
                  for i in range(50))
objs = ["<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + " ".join(f"{4 + 2 * i} 0 R" for i in range(pages)) + f"] /Count {pages} >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
for i in range(pages):
    objs.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents {5 + 2 * i} 0 R >>")
    objs.append(f"<< /Length {len(lines)} >>\nstream\n{lines}\nendstream")
open("pages.pdf", "w").write(pdf(objs))

stamp = ("q /G gs 0.5 0.5 0.5 rg BT /F 71.32 Tf 0.7071 0.7071 -0.7071 0.7071 125.46 223.19 Tm "
         "(CONFIDENTIAL) Tj ET Q")
open("stamp.pdf", "w").write(pdf([
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F 4 0 R >> "
    "/ExtGState << /G 5 0 R >> >> /Contents 6 0 R >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    "<< /Type /ExtGState /ca 0.15 /CA 0.15 >>",
    f"<< /Length {len(stamp)} >>\nstream\n{stamp}\nendstream"]))
PY

out="pages watermarked.pdf"
rounds=${rounds:-3}
bench_case peer qpdf pages.pdf --overlay stamp.pdf --repeat=1 -- out/overlay.pdf
bench_case plain env QUORVANTA_PDFIUM=/nonexistent/libpdfium.so "$quorvanta" run tool.pdf.add_watermark pages.pdf
bench_before plain rm -f "$out"
bench_case checked env QUORVANTA_PDFIUM="$library" "$quorvanta" run tool.pdf.add_watermark pages.pdf
bench_before checked rm -f "$out"
bench_rounds
rm -f "$out"
echo "watermark 500 pages"
bench_header
bench_row "without the visual check vs qpdf --overlay" plain peer
bench_row "with the visual check vs qpdf --overlay" checked peer
plain=$(bench_median plain) checked=$(bench_median checked)
echo "visual check share: $(echo "scale=2; ($checked - $plain) / $checked" | bc)"
