#!/bin/sh
# Archive jobs as a user runs them: `quorvanta run` extracting, creating and
# converting archives of one realistic tree, side by side with the peer tools
# at equal settings, in one run (bench/timing.sh). Compare the ratios.
#
#   QV_BIN      the quorvanta executable (default build/release/bin/quorvanta)
#   QV_BENCH_DIR  where the tree and the archives go (default /tmp)
#   QV_TREE_MIB   size of the tree (default 1024): folders of /usr/include
#                 (many small text files) up to a third of it, topped up with
#                 the larger shared libraries of /usr/lib/x86_64-linux-gnu
#   QV_RUNS       rounds (default 3): each round runs every command once, in
#                 the order below, so ours and the peer's runs interleave; the
#                 report gives the median and the range over the rounds
#   QV_CASES      the cases to run, separated by spaces or commas (default
#                 all): zip 7z 7z-bcj tar.zst tar.gz tar.xz (extraction), pack-zip
#                 pack-tar.zst pack-tar.gz pack-tar.xz pack-7z (creation),
#                 pack-tar.zst-floor (ours against the floor its checks set:
#                 the stored ZIP every creation writes first, `zstd -10 -T4`
#                 of the TAR made from it and a read-back of the result)
#                 and zip-tar (conversion);
#                 only the archives these cases read are made
#
# Extraction: zip (unzip -q), 7z (7zz x), 7z-bcj (7zz x of about 200 MiB of
# executables and shared libraries packed with 7-Zip's defaults, which put
# the x86 BCJ filter in front of LZMA2), tar.zst (bsdtar -xf), tar.gz
# (tar -xzf) and tar.xz (tar -xJf). Creation: zip (zip -r -6), tar.zst (tar -I 'zstd -10 -T4' -cf: our four workers),
# tar.gz (tar -czf: gzip level 6), tar.xz (tar -cJf: xz level 6) and
# 7z (7zz a -m0=lzma2 -mf=off, as the engine writes blocks of one coder). The
# 7z cases use the tree's lib/ folder only, as the README's rows were
# measured (the index of the whole tree's 27,000 names is read too now:
# bench/archive/compare_extract_peers.sh extracts a 7z of a whole tree).
# Conversion: zip to tar (bsdtar -cf out.tar @in.zip). The tree keeps one of
# each set of names that differ only in letter case, so that the peers'
# results compare on any file system. Every
# quorvanta job writes a staged output, reads it back and checks it before
# publication; the peers do not check what they write.
set -eu
bin=${QV_BIN:-$(cd "$(dirname "$0")/../.." && pwd)/build/release/bin/quorvanta}
base=${QV_BENCH_DIR:-/tmp}/quorvanta-archive-bench
mib=${QV_TREE_MIB:-1024}
runs=${QV_RUNS:-3}
cases=" $(echo "${QV_CASES:-zip 7z 7z-bcj tar.zst tar.gz tar.xz pack-zip pack-tar.zst pack-tar.gz pack-tar.xz pack-7z zip-tar}" | tr ',' ' ') "
want() { case "$cases" in *" $1 "*) return 0 ;; esac; return 1; }
. "$(cd "$(dirname "$0")/../.." && pwd)/bench/timing.sh"
[ -x "$bin" ] || { echo "no quorvanta at $bin" >&2; exit 1; }

rm -rf "$base"
mkdir -p "$base/src/tree" "$base/out" "$base/peer"
mkdir -p "$base/src/tree/include" "$base/src/tree/lib"
for folder in $(ls /usr/include | sort); do
  [ "$(du -sm "$base/src/tree/include" | cut -f1)" -ge $((mib / 3)) ] && break
  cp -r "/usr/include/$folder" "$base/src/tree/include/"
done
find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -size +512k | sort | while read -r f; do
  [ "$(du -sm "$base/src/tree" | cut -f1)" -ge "$mib" ] && break
  cp "$f" "$base/src/tree/lib/"
done
find "$base/src/tree" -type l -delete
# /usr/include has a few names that differ only in letter case: keep one of
# each, so that every extractor's result is the same tree.
python3 - "$base/src/tree" <<'PY'
import os, sys
for folder, dirs, files in os.walk(sys.argv[1]):
    seen = set()
    for name in sorted(dirs + files):
        if name.lower() in seen:
            path = os.path.join(folder, name)
            if os.path.isdir(path) and not os.path.islink(path):
                import shutil; shutil.rmtree(path); dirs.remove(name)
            else:
                os.remove(path)
        seen.add(name.lower())
PY
echo "tree: $(du -sh "$base/src/tree" | cut -f1), $(find "$base/src/tree" -type f | wc -l) files"

cd "$base/src"
if want zip || want zip-tar; then zip -qr -6 tree.zip tree; fi
if want 7z; then (cd tree && 7zz a -bd -m0=lzma2 -mf=off ../tree.7z lib >/dev/null); fi
if want 7z-bcj; then
  mkdir -p exe
  find /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -size +256k | sort | while read -r f; do
    [ "$(du -sm exe | cut -f1)" -ge 200 ] && break
    head -c 4 "$f" | grep -q ELF && cp "$f" exe/
  done
  (cd exe && 7zz a -bd ../exe.7z . >/dev/null)
  7zz l -slt exe.7z | grep -m1 '^Method'
fi
if want tar.zst; then tar -I 'zstd -10' -cf tree.tar.zst tree; fi
if want tar.gz; then tar -czf tree.tar.gz tree; fi
if want tar.xz; then tar -cJf tree.tar.xz tree; fi
ls -la tree.zip tree.7z exe.7z tree.tar.zst tree.tar.gz tree.tar.xz 2>/dev/null || true

# pair OURS-NAME OURS PEER-NAME PEER: both shell commands as cases of one
# row, each run into empty out/ and peer/ folders.
rows=0
pair() {
  rows=$((rows + 1))
  bench_case "ours$rows" sh -c "$2"
  bench_case "peer$rows" sh -c "$4"
  for side in ours peer; do
    bench_before "$side$rows" sh -c "rm -rf '$base/out' '$base/peer' && mkdir -p '$base/out' '$base/peer'"
  done
  echo "$1 vs $3" >"$base/row$rows"
}
if want zip; then pair "quorvanta extract zip"     "'$bin' run tool.archive.extract '$base/src/tree.zip' --out-dir '$base/out'" \
  "unzip -q"                  "unzip -q '$base/src/tree.zip' -d '$base/peer'"; fi
if want 7z; then pair "quorvanta extract 7z"      "'$bin' run tool.archive.extract '$base/src/tree.7z' --out-dir '$base/out'" \
  "7zz x"                     "7zz x -bd -y '$base/src/tree.7z' -o'$base/peer' >/dev/null"; fi
if want 7z-bcj; then pair "quorvanta extract 7z BCJ"  "'$bin' run tool.archive.extract '$base/src/exe.7z' --out-dir '$base/out'" \
  "7zz x BCJ"                 "7zz x -bd -y '$base/src/exe.7z' -o'$base/peer' >/dev/null"; fi
if want tar.zst; then pair "quorvanta extract tar.zst" "'$bin' run tool.archive.extract '$base/src/tree.tar.zst' --out-dir '$base/out'" \
  "bsdtar -xf tar.zst"        "bsdtar -xf '$base/src/tree.tar.zst' -C '$base/peer'"; fi
if want tar.gz; then pair "quorvanta extract tar.gz"  "'$bin' run tool.archive.extract '$base/src/tree.tar.gz' --out-dir '$base/out'" \
  "tar -xzf"                  "tar -xzf '$base/src/tree.tar.gz' -C '$base/peer'"; fi
if want tar.xz; then pair "quorvanta extract tar.xz"  "'$bin' run tool.archive.extract '$base/src/tree.tar.xz' --out-dir '$base/out'" \
  "tar -xJf"                  "tar -xJf '$base/src/tree.tar.xz' -C '$base/peer'"; fi
if want pack-zip; then pair "quorvanta compress zip"    "'$bin' run convert.folder.zip '$base/src/tree' --out-dir '$base/out'" \
  "zip -r -6"                 "cd '$base/src' && zip -qr -6 '$base/peer/tree.zip' tree"; fi
if want pack-tar.zst; then pair "quorvanta compress tar.zst" "'$bin' run convert.folder.tar_zst '$base/src/tree' --out-dir '$base/out'" \
  "tar -I 'zstd -10 -T4' -cf" "cd '$base/src' && tar -I 'zstd -10 -T4' -cf '$base/peer/tree.tar.zst' tree"; fi
if want pack-tar.zst-floor; then pair "quorvanta compress tar.zst " "'$bin' run convert.folder.tar_zst '$base/src/tree' --out-dir '$base/out'" \
  "floor of its checks"       "cd '$base/src' && zip -qr0 '$base/peer/floor.zip' tree && bsdtar -cf - @'$base/peer/floor.zip' | zstd -10 -T4 -q -o '$base/peer/floor.tar.zst' && zstd -dcq '$base/peer/floor.tar.zst' | bsdtar -tvf - >/dev/null"; fi
if want pack-tar.gz; then pair "quorvanta compress tar.gz" "'$bin' run convert.folder.tar_gz '$base/src/tree' --out-dir '$base/out'" \
  "tar -czf"                  "cd '$base/src' && tar -czf '$base/peer/tree.tar.gz' tree"; fi
if want pack-tar.xz; then pair "quorvanta compress tar.xz" "'$bin' run convert.folder.tar_xz '$base/src/tree' --out-dir '$base/out'" \
  "tar -cJf"                  "cd '$base/src' && tar -cJf '$base/peer/tree.tar.xz' tree"; fi
if want pack-7z; then pair "quorvanta compress 7z"     "'$bin' run convert.folder.7z '$base/src/tree/lib' --out-dir '$base/out'" \
  "7zz a -m0=lzma2 -mf=off"   "cd '$base/src/tree' && 7zz a -bd -m0=lzma2 -mf=off '$base/peer/tree.7z' lib >/dev/null"; fi
if want zip-tar; then pair "quorvanta convert.zip.tar" "'$bin' run convert.zip.tar '$base/src/tree.zip' --out-dir '$base/out'" \
  "bsdtar -cf out.tar @in.zip" "bsdtar -cf '$base/peer/tree.tar' '@$base/src/tree.zip'"; fi
[ "$rows" -gt 0 ] || { echo "no case in QV_CASES=$cases" >&2; exit 1; }
rounds=$runs
bench_rounds
bench_header
i=0
while [ "$i" -lt "$rows" ]; do
  i=$((i + 1))
  bench_row "$(cat "$base/row$i")" "ours$i" "peer$i"
done
rm -rf "$base"
