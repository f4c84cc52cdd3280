#!/usr/bin/env bash
# The installed bundle, as `DESTDIR=... cmake --install <build>` lays it out
# under /usr/local: the programs and what they look for beside themselves,
# the launcher entry, icons, metainfo and completion, each checked by the
# desktop's own validators; then the installed quorvanta converts a PNG and
# finds its helpers in the bundle, started with a bare environment.
# Usage: install_layout_test.sh <build folder>
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvanta-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "install layout: FAILED: $*" >&2; exit 1; }

DESTDIR="$work/root" cmake --install "$build" --prefix /usr/local >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install exited with $?"; }
prefix="$work/root/usr/local"
bundle="$prefix/lib/quorvanta"

for file in lib/quorvanta/quorvanta lib/quorvanta/quorvanta-doc-helper lib/quorvanta/quorvanta-svg-helper \
            lib/quorvanta/libpdfium.so share/applications/quorvanta.desktop \
            share/metainfo/org.quorvanta.Quorvanta.metainfo.xml share/icons/hicolor/scalable/apps/quorvanta.svg \
            share/icons/hicolor/256x256/apps/quorvanta.png share/bash-completion/completions/quorvanta \
            share/doc/quorvanta/copyright; do
  [[ -f "$prefix/$file" ]] || fail "$file is not installed"
done
for program in quorvanta quorvanta-desktop; do
  [[ -x "$bundle/$program" ]] || continue
  [[ "$(readlink "$prefix/bin/$program")" == "../lib/quorvanta/$program" ]] || fail "bin/$program is not a link to the bundle"
done
[[ -x "$bundle/quorvanta" && -L "$prefix/bin/quorvanta" ]] || fail "bin/quorvanta is missing"
if [[ -x "$build/bin/visioncpp/bin/vision-cli" ]]; then
  [[ -x "$bundle/visioncpp/bin/vision-cli" ]] || fail "vision-cli is not installed"
fi
if [[ -f "$build/bin/models/isnet-fp32.onnx" ]]; then
  cmp -s "$build/bin/models/isnet-fp32.onnx" "$bundle/models/isnet-fp32.onnx" || fail "the model is not installed"
fi
# Nothing installed points back into the build tree.
if grep -rl --binary-files=text -F "$(cd "$build" && pwd)/bin" "$bundle" >"$work/refs" 2>/dev/null; then
  fail "installed files name the build folder: $(tr '\n' ' ' <"$work/refs")"
fi

desktop-file-validate "$prefix/share/applications/quorvanta.desktop" | grep -v ': hint: ' && fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/org.quorvanta.Quorvanta.metainfo.xml" >"$work/appstream" 2>&1 ||
  { cat "$work/appstream" >&2; fail "appstreamcli validate"; }
bash -n "$prefix/share/bash-completion/completions/quorvanta" || fail "the bash completion does not parse"

# The installed program, through its link, with a bare environment.
python3 - "$work/p.png" <<'PY'
import struct, sys, zlib
w, h = 48, 32
rows = b"".join(b"\0" + bytes(v for x in range(w) for v in (x * 5, y * 7, 90)) for y in range(h))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                              + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY
mkdir -p "$work/home"
bare=(env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8)
[[ -n "${LSAN_OPTIONS:-}" ]] && bare+=(LSAN_OPTIONS="$LSAN_OPTIONS")
"${bare[@]}" "$prefix/bin/quorvanta" convert "$work/p.png" --to jpg >"$work/convert.log" 2>&1 ||
  { cat "$work/convert.log" >&2; fail "the installed quorvanta could not convert a PNG"; }
[[ "$(head -c 3 "$work/p.jpg" | od -An -tx1 | tr -d ' \n')" == "ffd8ff" ]] || fail "p.jpg is not a JPEG"
# The helpers and the PDF library are found in the bundle.
"${bare[@]}" "$prefix/bin/quorvanta" operations --available >"$work/available" 2>&1 || fail "operations --available"
for operation in convert.svg.png convert.pdf.png; do
  grep -q "^$operation	" "$work/available" || fail "$operation is not available from the installed copy"
done
echo "install layout: ok"
