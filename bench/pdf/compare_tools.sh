#!/bin/sh
# The PDF tools and images to PDF through quorvanta, as a user runs them,
# side by side with qpdf and img2pdf in interleaved rounds (ROUNDS, default
# 5; the machine may be shared). Printed per case: our median wall time and
# the peer's, each with its range, and the median of the per-round ratios
# peer / ours (above 1: we are faster) with their range. Our times include
# process start, intake, loading, building, writing, the read-back of every
# output and, with the library, the render check of page 1 before
# publication.
#   - compress of a ~30 MB PDF (text pages with unfiltered content and raw
#     images) against qpdf --object-streams=generate --compress-streams=y;
#   - merge of ten 100-page PDFs against qpdf --empty --pages ... --, with
#     both peak resident memories (as for the split);
#   - split of a 1,000-page PDF against qpdf --split-pages, also without the
#     render check of every page file (no library), to show its share, and
#     against its floor: qpdf followed by the render check of every page
#     file done alone (bench/pdf/split_render_floor);
#   - twenty ~1.5 MB JPEGs and twenty PNGs into one PDF each against img2pdf.
#
#   [ROUNDS=5] bench/pdf/compare_tools.sh [build folder] [work folder]
#
# Build the release preset first: cmake --preset release &&
# cmake --build --preset release --target quorvanta pdfium split_render_floor
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
quorvanta=$(realpath "$build/bin/quorvanta")
render_floor=$(realpath "$build/bin/split_render_floor")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"
[ -f "$build/bin/libpdfium.so" ] && export QUORVANTA_PDFIUM="$(realpath "$build/bin/libpdfium.so")"
. "$root/bench/timing.sh"

# Text pages (Helvetica, 45 lines each, content not filtered) with one raw
# RGB image on every `image_every`-th page; every file its own font and
# page tree, as a writer would make them.
make_pdf() {
  python3 - "$@" <<'PY'
import sys, random
name, pages, image_every, side = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(pages * 7 + image_every)
words = "offline file operations for linux desktops merge split compress organise pages text".split()
objs = ["<< /Type /Catalog /Pages 2 0 R >>", None, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
kids = []
for p in range(pages):
    lines = "\n".join(f"BT /F1 10 Tf 54 {750 - 15 * i} Td ({' '.join(rng.choice(words) for _ in range(11))}) Tj ET"
                      for i in range(45))
    image = image_every > 0 and p % image_every == 0
    page_no = len(objs) + 1
    kids.append(f"{page_no} 0 R")
    resources = "/Font << /F1 3 0 R >>"
    if image:
        resources += f" /XObject << /Im {page_no + 2} 0 R >>"
        lines += "\nq 200 0 0 150 300 50 cm /Im Do Q"
    objs.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << {resources} >> /Contents {page_no + 1} 0 R >>")
    objs.append(f"<< /Length {len(lines)} >>\nstream\n{lines}\nendstream")
    if image:
        # A smooth gradient with a little noise, as a scanned photo holds.
        row = bytearray()
        data = bytearray()
        for y in range(side):
            for x in range(side):
                n = rng.randrange(8)
                data += bytes(((x * 255 // side + n) & 255, (y * 255 // side + n) & 255, (128 + n) & 255))
        objs.append(f"<< /Type /XObject /Subtype /Image /Width {side} /Height {side} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length {len(data)} >>\nstream\n" + data.decode("latin-1") + "\nendstream")
objs[1] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {pages} >>"
out = bytearray(b"%PDF-1.7\n")
offsets = []
for n, o in enumerate(objs):
    offsets.append(len(out))
    out += f"{n + 1} 0 obj\n{o}\nendobj\n".encode("latin-1")
xref = len(out)
out += f"xref\n0 {len(objs) + 1}\n0000000000 65535 f \n".encode()
out += b"".join(f"{o:010d} 00000 n \n".encode() for o in offsets)
out += f"trailer\n<< /Size {len(objs) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
open(name, "wb").write(out)
PY
}

[ -f big.pdf ] || make_pdf big.pdf 100 1 300
for i in 0 1 2 3 4 5 6 7 8 9; do [ -f "part$i.pdf" ] || make_pdf "part$i.pdf" 100 0 0; done
[ -f thousand.pdf ] || make_pdf thousand.pdf 1000 0 0
mkdir -p jpegs pngs
if [ ! -f pngs/.640x8 ]; then
  for i in $(seq 0 19); do
    convert -size 2400x1800 plasma:fractal -seed "$i" -quality 92 "jpegs/photo$i.jpg"
    convert -size 640x480 plasma:fractal -seed "$i" -depth 8 "pngs/shot$i.png"
  done
fi
touch pngs/.640x8
jpegs=$(ls jpegs/*.jpg | sort -V)
pngs=$(ls pngs/*.png | sort -V)

rounds=${ROUNDS:-5}

echo "input sizes: big.pdf $(stat -c %s big.pdf) B; part*.pdf $(stat -c %s part0.pdf) B each; thousand.pdf $(stat -c %s thousand.pdf) B;"
echo "             jpegs $(du -cb jpegs/*.jpg | tail -1 | cut -f1) B; pngs $(du -cb pngs/*.png | tail -1 | cut -f1) B"
echo "$rounds interleaved rounds; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
parts="part0.pdf part1.pdf part2.pdf part3.pdf part4.pdf part5.pdf part6.pdf part7.pdf part8.pdf part9.pdf"
bench_case ours_compress "$quorvanta" run --out-dir out tool.pdf.compress big.pdf
bench_case peer_compress qpdf --object-streams=generate --compress-streams=y big.pdf out/peer-compressed.pdf
# shellcheck disable=SC2086
bench_case ours_merge "$quorvanta" run --out-dir out tool.pdf.merge $parts
# shellcheck disable=SC2086
bench_case peer_merge qpdf --empty --pages $parts -- out/peer-merged.pdf
bench_case ours_split "$quorvanta" run --out-dir out tool.pdf.split_pages thousand.pdf
bench_case peer_split qpdf --split-pages thousand.pdf out/page-%d.pdf
# The same split without the library: every page file is still read back
# and compared, but not rendered.
bench_case ours_split_unrendered env QUORVANTA_PDFIUM=/nonexistent/libpdfium.so "$quorvanta" run tool.pdf.split_pages \
  thousand.pdf
bench_before ours_split_unrendered rm -rf "thousand pages"
# The split's floor, the work the split's checks require done alone:
# qpdf's split, then the render check of every page file as the split's
# validation makes it (bench/pdf/split_render_floor: each file read whole,
# opened by PDFium, its fonts loaded and its first page drawn at 256 pixels
# on the longer side, one file after another in one process). The goal is
# qpdf's time plus those checks shared among the processors, times 1.5.
bench_case floor sh -c 'qpdf --split-pages thousand.pdf out/page-%d.pdf && "$0" out' "$render_floor"
# shellcheck disable=SC2086
bench_case ours_jpegs "$quorvanta" run tool.image.assemble_pdf $jpegs
bench_before ours_jpegs rm -f "jpegs/photo0 combined.pdf"
# shellcheck disable=SC2086
bench_case peer_jpegs img2pdf $jpegs -o peer-jpegs.pdf
# shellcheck disable=SC2086
bench_case ours_pngs "$quorvanta" run tool.image.assemble_pdf $pngs
bench_before ours_pngs rm -f "pngs/shot0 combined.pdf"
# shellcheck disable=SC2086
bench_case peer_pngs img2pdf $pngs -o peer-pngs.pdf
bench_rounds
rm -rf "thousand pages"

bench_header
bench_row "compress 30 MB (qpdf object streams)" ours_compress peer_compress
rm -f "big compressed.pdf" peer-compressed.pdf
"$quorvanta" run tool.pdf.compress big.pdf >/dev/null 2>&1 || true
qpdf --object-streams=generate --compress-streams=y big.pdf peer-compressed.pdf
echo "  sizes: ours $(stat -c %s "big compressed.pdf") B, qpdf $(stat -c %s peer-compressed.pdf) B"
rm -f "big compressed.pdf" peer-compressed.pdf
bench_row "merge 10 x 100 pages (qpdf --pages)" ours_merge peer_merge
bench_row "split 1,000 pages (qpdf --split-pages)" ours_split peer_split
bench_row "  the same without the render check" ours_split_unrendered peer_split
bench_row "  floor: qpdf, then each page file drawn" ours_split floor
bench_row "20 JPEGs to PDF (img2pdf)" ours_jpegs peer_jpegs
echo "  sizes: ours $(stat -c %s "jpegs/photo0 combined.pdf") B, img2pdf $(stat -c %s peer-jpegs.pdf) B"
bench_row "20 PNGs to PDF (img2pdf)" ours_pngs peer_pngs
echo "  sizes: ours $(stat -c %s "pngs/shot0 combined.pdf") B, img2pdf $(stat -c %s peer-pngs.pdf) B"
