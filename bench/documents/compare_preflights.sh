#!/bin/sh
# The DOCX and RTF input preflights beside the tools a user would script the
# same rewrite with, in one run:
#   - preflight_docx of a DOCX of about 100 MiB holding 72 photo-like 16-bit PNG
#     pictures (written by python-docx), against `unzip -q` to a folder
#     followed by `zip -q -r` of it;
#   - preflight_rtf of a 16 MiB RTF (text paragraphs and hex picture groups),
#     against `cat` of it.
# Both preflights are library steps with no command of their own, so the
# bench program preflight_bench runs them on the file (reading included).
#
#   bench/documents/compare_preflights.sh [build folder] [work folder]
#
# Build first: cmake --preset release && cmake --build --preset release --target preflight_bench
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace preflight_bench "${1:+$1/bin/preflight_bench}" "${2:-}"
bench=$ours

if [ ! -f pictures.docx ]; then
  i=0
  while [ "$i" -lt 72 ]; do
    [ -f "p$i.png" ] || convert -size 520x520 -seed "$i" plasma:fractal "p$i.png"
    i=$((i + 1))
  done
  /usr/bin/python3 - <<'PY'
import docx
from docx.shared import Cm
d = docx.Document()
for i in range(72):
    d.add_paragraph("Picture %d of the survey, taken along the river." % i)
    d.add_picture("p%d.png" % i, width=Cm(12))
d.save("pictures.docx")
PY
fi
if [ ! -f big.rtf ]; then
  awk 'BEGIN {
    printf "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\f0 "
    for (p = 0; p < 110000; p++) {
      printf "{\\pard the river ran past old mills and quiet fields while evening light settled {\\b over} every roof \\{%d\\}\\par}\n", p
      if (p % 40 == 0) { printf "{\\*\\shppict{\\pict\\pngblip "; for (k = 0; k < 64; k++) printf "89504e470d0a1a0a0000000d49484452"; printf "}}\n" }
    }
    printf "}"
  }' > big.rtf
fi

rounds=${rounds:-3}
bench_case docx_ours "$bench" docx pictures.docx
bench_case docx_peer sh -c 'unzip -q -d out/unpacked pictures.docx && cd out/unpacked && zip -q -r ../rewritten.docx .'
bench_case rtf_ours "$bench" rtf big.rtf
bench_case rtf_peer sh -c 'cat big.rtf > /dev/null'
bench_rounds
bench_header
bench_row "DOCX $(($(stat -c %s pictures.docx) / 1048576)) MiB preflight (unzip + zip)" docx_ours docx_peer
bench_row "RTF $(($(stat -c %s big.rtf) / 1048576)) MiB preflight (cat)" rtf_ours rtf_peer
