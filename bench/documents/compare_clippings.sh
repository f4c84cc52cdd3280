#!/bin/sh
# Text clippings beside Python's plistlib, in one run:
#   - clipping_bench (read the file, parse the property list, choose and
#     check the plain-text payload) against
#     `python3 -c 'plistlib.load(...)'` on the same files: a binary clipping
#     of about 16 MiB and an XML one of about 16 MiB (its text in base64), both
#     inside the reader's 16 MiB read and payload budgets;
#   - `quorvanta run convert.text_clipping.md` of a binary clipping holding
#     about 7.5 MiB of prose (under the 8 MiB text limit at the default
#     limits), against plistlib loading it and writing the text to a file.
# The clippings are written by Python's plistlib; the text is prose lines.
#
#   bench/documents/compare_clippings.sh [build folder] [work folder]
#
# Build first: cmake --preset release &&
#   cmake --build --preset release --target clipping_bench quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace clipping_bench "${1:+$1/bin/clipping_bench}" "${2:-}"
bench=$ours
quorvanta=$(realpath "$(dirname "$ours")/quorvanta")

if [ ! -f binary.textClipping ]; then
  /usr/bin/python3 - <<'PY'
import plistlib
line = "The river ran past old mills and quiet fields while evening light settled over every roof %d.\n"
def prose(limit):
    out, i = [], 0
    size = 0
    while True:
        s = line % i
        if size + len(s) > limit:
            return "".join(out).encode()
        out.append(s)
        size += len(s)
        i += 1
def write(name, text, fmt):
    with open(name, "wb") as f:
        plistlib.dump({"UTI-Data": {"public.utf8-plain-text": text, "public.utf16-plain-text": b""}}, f, fmt=fmt,
                      sort_keys=False)
write("binary.textClipping", prose(16 * 1024 * 1024 - 4096), plistlib.FMT_BINARY)
write("xml.textClipping", prose(11 * 1024 * 1024 + 256 * 1024), plistlib.FMT_XML)
write("note.textClipping", prose(7 * 1024 * 1024 + 512 * 1024), plistlib.FMT_BINARY)
PY
fi

peer_load='import plistlib, sys; plistlib.load(open(sys.argv[1], "rb"))'
peer_write='import plistlib, sys; d = plistlib.load(open(sys.argv[1], "rb")); open(sys.argv[2], "wb").write(d["UTI-Data"]["public.utf8-plain-text"])'
bench_case bin_ours "$bench" binary.textClipping
bench_case bin_peer /usr/bin/python3 -c "$peer_load" binary.textClipping
bench_case xml_ours "$bench" xml.textClipping
bench_case xml_peer /usr/bin/python3 -c "$peer_load" xml.textClipping
bench_case md_ours "$quorvanta" run convert.text_clipping.md note.textClipping
bench_before md_ours rm -f note.md
bench_case md_peer /usr/bin/python3 -c "$peer_write" note.textClipping out/peer.md
bench_rounds
rm -f note.md
mib() { echo "$(($(stat -c %s "$1") / 1048576))"; }
bench_header
bench_row "binary clipping $(mib binary.textClipping) MiB (plistlib.load)" bin_ours bin_peer
bench_row "XML clipping $(mib xml.textClipping) MiB (plistlib.load)" xml_ours xml_peer
bench_row "convert.text_clipping.md $(mib note.textClipping) MiB (plistlib + write)" md_ours md_peer
