#!/usr/bin/env python3
"""Writes the benchmark PDFs of compare_text.sh and compare_metadata.sh.

  make_bench_pdfs.py text  OUT PAGES   report-like pages: a heading, body text in
                                       Helvetica and Times, Flate-compressed
  make_bench_pdfs.py scan  OUT PAGES [turned]
                                       pages holding only a grey 150 dpi image of
                                       text (drawn by pdftoppm from a text PDF);
                                       with "turned", every second page turned by
                                       ImageMagick a quarter, a half and three
                                       quarters in turn, as pages fed in every way
  make_bench_pdfs.py heavy OUT MB      pages carrying incompressible image
                                       streams, about MB megabytes in all
  make_bench_pdfs.py tables OUT PAGES  table pages: a title, a header and 40 rows
                                       of five columns of names and numbers
  make_bench_pdfs.py slides OUT PAGES  16:9 pages of 480 x 270 points, a heading,
                                       six bullet lines and a coloured box
"""
import os
import random
import subprocess
import sys
import tempfile
import zlib

WORDS = ("offline file operations for linux desktops convert compress organise split merge "
         "metadata report quarter revenue growth customer support archive folder image page "
         "document engine budget limit output check source intake staged published").split()


def write_pdf(path, objects):
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for n, body in enumerate(objects):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % (n + 1) + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info 2 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def stream(dictionary, data, compress=True):
    if compress:
        data = zlib.compress(data, 6)
        dictionary += b" /Filter /FlateDecode"
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def text_pages(count, seed=7):
    rng = random.Random(seed)
    pages = []
    for p in range(count):
        ops = [b"BT /F2 18 Tf 54 740 Td (Section %d: quarterly report) Tj ET" % (p + 1)]
        y = 710
        while y > 60:
            line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(9, 13)))
            font = b"/F1" if (y // 100) % 2 else b"/F3"
            ops.append(b"BT %s 10 Tf 54 %d Td (%s.) Tj ET" % (font, y, line.capitalize().encode()))
            y -= 14 if rng.random() > 0.1 else 26
        pages.append(b"\n".join(ops))
    return pages


def table_pages(count):
    names = "apples pears plums cherries grapes lemons limes melons oranges peaches".split()
    header = ["Item", "Units", "Price", "Revenue", "Share"]
    pages = []
    for p in range(count):
        ops = [b"BT /F1 14 Tf 180 760 Td (Quarterly figures, page %d) Tj ET" % (p + 1)]
        ops += [b"BT /F1 9 Tf %d 730 Td (%s) Tj ET" % (60 + c * 105, word.encode()) for c, word in enumerate(header)]
        for r in range(40):
            n = p * 40 + r
            cells = [names[n % 10] + " " + str(n), "{:,}".format(n * 37 % 100000), "%.2f" % (n % 997 / 7),
                     "{:,.2f}".format(n * 13.25), "%d%%" % (n % 100)]
            ops += [b"BT /F1 9 Tf %d %d Td (%s) Tj ET" % (60 + c * 105, 716 - r * 16, text.encode())
                    for c, text in enumerate(cells)]
        pages.append(b"\n".join(ops))
    return pages


def slide_pages(count):
    pages = []
    for p in range(count):
        ops = [b"BT /F1 24 Tf 30 220 Td (Section %d: %s) Tj ET" % (p + 1, WORDS[p % len(WORDS)].encode())]
        for b in range(6):
            text = " ".join(WORDS[(p + b + k) % len(WORDS)] for k in range(6))
            ops.append(b"BT /F1 13 Tf 40 %d Td (- %s) Tj ET" % (180 - b * 24, text.encode()))
        ops.append(b"0.2 0.4 0.8 rg 380 20 80 40 re f")
        pages.append(b"\n".join(ops))
    return pages


def document(pages, resources, box=b"[0 0 612 792]"):
    """`box`: every page's MediaBox, or a list of one per page."""
    objects = [b"<< /Type /Catalog /Pages 3 0 R >>",
               b"<< /Title (Benchmark) /Producer (make_bench_pdfs) >>",
               None,
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"]
    kids = []
    for index, (content, extra) in enumerate(pages):
        media = box[index] if isinstance(box, list) else box
        extra_objects = [o for o in extra]
        first_extra = len(objects) + 3
        for o in extra_objects:
            objects.append(o)
        page_no = len(objects) + 1
        kids.append(page_no)
        res = resources(first_extra, len(extra_objects))
        objects.append(b"<< /Type /Page /Parent 3 0 R /MediaBox " + media + b" /Resources " + res +
                       b" /Contents %d 0 R >>" % (page_no + 1))
        objects.append(content)
    objects[2] = b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % k for k in kids) + b"] /Count %d >>" % len(kids)
    return objects


def fonts(_first, _count):
    return b"<< /Font << /F1 4 0 R /F2 5 0 R /F3 6 0 R >> >>"


def main():
    kind, out, amount = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if kind == "text":
        pages = [(stream(b"", body), []) for body in text_pages(amount)]
        write_pdf(out, document(pages, fonts))
    elif kind == "tables":
        write_pdf(out, document([(stream(b"", body), []) for body in table_pages(amount)], fonts))
    elif kind == "slides":
        write_pdf(out, document([(stream(b"", body), []) for body in slide_pages(amount)], fonts, b"[0 0 480 270]"))
    elif kind == "heavy":
        rng = random.Random(11)
        per_page = 100_000
        count = max(1, amount * 1_000_000 // per_page)
        pages = []
        for body in text_pages(count):
            side = 182  # 182 x 182 x 3 bytes, about 100 kB
            image = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                           b"/BitsPerComponent 8" % (side, side), rng.randbytes(side * side * 3), compress=False)
            pages.append((stream(b"", body + b"\nq 100 0 0 100 400 60 cm /Im1 Do Q"), [image]))

        def with_image(first, _count):
            return b"<< /Font << /F1 4 0 R /F2 5 0 R /F3 6 0 R >> /XObject << /Im1 %d 0 R >> >>" % (first - 2)

        write_pdf(out, document(pages, with_image))
    elif kind == "scan":
        with tempfile.TemporaryDirectory() as work:
            source = os.path.join(work, "text.pdf")
            write_pdf(source, document([(stream(b"", body), []) for body in text_pages(amount)], fonts))
            subprocess.run(["pdftoppm", "-r", "150", "-gray", source, os.path.join(work, "p")], check=True)
            turned = len(sys.argv) > 4 and sys.argv[4] == "turned"
            pages = []
            boxes = []
            for number, name in enumerate(sorted(n for n in os.listdir(work) if n.endswith(".pgm"))):
                path = os.path.join(work, name)
                turn = (90, 180, 270)[(number // 2) % 3] if turned and number % 2 == 1 else 0
                if turn:
                    subprocess.run(["convert", path, "-rotate", str(turn), path], check=True)
                data = open(path, "rb").read()
                parts = data.split(maxsplit=4)
                width, height, pixels = int(parts[1]), int(parts[2]), parts[4]
                image = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                               b"/BitsPerComponent 8" % (width, height), pixels)
                side = (792, 612) if turn in (90, 270) else (612, 792)
                pages.append((stream(b"", b"q %d 0 0 %d 0 0 cm /Im1 Do Q" % side), [image]))
                boxes.append(b"[0 0 %d %d]" % side)

            def image_only(first, _count):
                return b"<< /XObject << /Im1 %d 0 R >> >>" % (first - 2)

            write_pdf(out, document(pages, image_only, boxes))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
