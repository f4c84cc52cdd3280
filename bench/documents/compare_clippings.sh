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
build=${1:-$root/build/release}
bench=$(realpath "$build/bin/clipping_bench")
quorvanta=$(realpath "$build/bin/quorvanta")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"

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

. "$root/bench/timing.sh"
peer_load='import plistlib, sys; plistlib.load(open(sys.argv[1], "rb"))'
peer_write='import plistlib, sys; d = plistlib.load(open(sys.argv[1], "rb")); open(sys.argv[2], "wb").write(d["UTI-Data"]["public.utf8-plain-text"])'
ours_bin=$(best_seconds 5 "$bench" binary.textClipping)
peer_bin=$(best_seconds 5 /usr/bin/python3 -c "$peer_load" binary.textClipping)
ours_xml=$(best_seconds 5 "$bench" xml.textClipping)
peer_xml=$(best_seconds 5 /usr/bin/python3 -c "$peer_load" xml.textClipping)
ours_md=$(best_seconds_fresh 5 note.md "$quorvanta" run convert.text_clipping.md note.textClipping)
peer_md=$(best_seconds_fresh 5 peer.md /usr/bin/python3 -c "$peer_write" note.textClipping peer.md)
mib() { echo "$(($(stat -c %s "$1") / 1048576))"; }
printf '%-48s %9s %9s %10s\n' "work" "ours (s)" "peer (s)" "peer/ours"
printf '%-48s %9s %9s %10s\n' "binary clipping $(mib binary.textClipping) MiB (plistlib.load)" \
  "$ours_bin" "$peer_bin" "$(ratio "$peer_bin" "$ours_bin")"
printf '%-48s %9s %9s %10s\n' "XML clipping $(mib xml.textClipping) MiB (plistlib.load)" \
  "$ours_xml" "$peer_xml" "$(ratio "$peer_xml" "$ours_xml")"
printf '%-48s %9s %9s %10s\n' "convert.text_clipping.md $(mib note.textClipping) MiB (plistlib + write)" \
  "$ours_md" "$peer_md" "$(ratio "$peer_md" "$ours_md")"
