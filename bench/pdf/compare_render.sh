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
build=${1:-$root/build/release}
quorvanta=$(realpath "$build/bin/quorvanta")
library=$(realpath "$build/bin/libpdfium.so")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"
export QUORVANTA_PDFIUM="$library"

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

. "$root/bench/timing.sh"
seconds() { best_seconds_fresh 5 "$@"; }
# ratio here is peer time over ours: the arguments come as (ours, peer).
ratio_peer() { ratio "$2" "$1"; }

ours_png=$(seconds pages "$quorvanta" run convert.pdf.png pages.pdf)
peer_png=$(seconds peer sh -c "mkdir -p peer && pdftoppm -r 300 -png pages.pdf peer/page")
ours_load=$(seconds none "$quorvanta" engines)
peer_load=$(seconds none sha256sum "$library")

printf '%-44s %10s %10s %8s\n' "work" "ours (s)" "peer (s)" "peer/ours"
printf '%-44s %10s %10s %8s\n' "20-page PDF to PNG at 300 dpi (pdftoppm)" "$ours_png" "$peer_png" "$(ratio_peer "$ours_png" "$peer_png")"
printf '%-44s %10s %10s %8s\n' "libpdfium.so load incl. SHA-256 (sha256sum)" "$ours_load" "$peer_load" "$(ratio_peer "$ours_load" "$peer_load")"
