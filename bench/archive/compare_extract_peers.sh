#!/bin/sh
# Extraction as a user types it, against the peers in one interleaved run:
# `quorvanta run tool.archive.extract` of a tar.zst, a zip and a 7z of one
# tree, each round running ours and then the peer's (bsdtar -xf, unzip -q,
# 7zz x), medians and per-round ratios (peer / ours) from bench/timing.sh;
# then the peak memory of the 7z extraction, ours and 7zz's.
#
#   QV_BIN        the quorvanta executable (default build/release/bin/quorvanta)
#   QV_TREE_MIB   size of the tree (default 256): folders of /usr/include up
#                 to a third of it, then the larger shared libraries
#   rounds        rounds (default 5)
#   QV_CASES      any of tar.zst zip 7z many scale floor (default all); many is a
#                 tar.gz of 300,000 small members in 300 folders, against
#                 bsdtar -xf: the cost of a member must not grow with the
#                 members before it; scale is the same member cost
#                 measured as ten times a tar.gz of 30,000 such members
#                 against the 300,000 (1.00: flat, below: a member costs
#                 more the more came before it); floor is ours against
#                 the work every extraction owes done by the peers: the
#                 peer's extraction, then every extracted file read back
#                 once and the tree flushed to disk (`find … cat`, `sync -f`)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace quorvanta "${QV_BIN:-}" "${QV_BENCH_DIR:-}"
mib=${QV_TREE_MIB:-256}
cases=" $(echo "${QV_CASES:-tar.zst zip 7z many scale floor}" | tr ',' ' ') "
want() { case "$cases" in *" $1 "*) return 0 ;; esac; return 1; }

mkdir -p src/tree/include src/tree/lib
for folder in $(ls /usr/include | sort); do
  [ "$(du -sm src/tree/include | cut -f1)" -ge $((mib / 3)) ] && break
  cp -r "/usr/include/$folder" src/tree/include/
done
find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -size +512k | sort | while read -r f; do
  [ "$(du -sm src/tree | cut -f1)" -ge "$mib" ] && break
  cp "$f" src/tree/lib/
done
find src/tree -type l -delete
# One of each set of names that differ only in letter case.
python3 - src/tree <<'PY'
import os, shutil, sys
for folder, dirs, files in os.walk(sys.argv[1]):
    seen = set()
    for name in sorted(dirs + files):
        path = os.path.join(folder, name)
        if name.lower() in seen:
            if os.path.isdir(path):
                shutil.rmtree(path); dirs.remove(name)
            else:
                os.remove(path)
        seen.add(name.lower())
PY
echo "tree: $(du -sh src/tree | cut -f1), $(find src/tree -type f | wc -l) files"
(cd src && want tar.zst && tar -I 'zstd -10 -T4' -cf tree.tar.zst tree) || true
(cd src && want zip && zip -qr -6 tree.zip tree) || true
(cd src && want 7z && 7zz a -bd tree.7z tree >/dev/null) || true
if want many || want scale; then
  python3 - <<'PY'
import io, tarfile
for name, count in (('many', 300000), ('some', 30000)):
    with tarfile.open('src/%s.tar.gz' % name, 'w:gz', compresslevel=1) as t:
        for i in range(count):
            m = tarfile.TarInfo('d%03d/f%06d.txt' % (i % (count // 1000), i)); m.mtime = 1700000000
            data = str(i).encode(); m.size = len(data); t.addfile(m, io.BytesIO(data))
PY
fi

ours_extract() {  # ARCHIVE: seconds of one extraction into a fresh folder
  rm -rf out && mkdir out && cp -l "src/$1" out/ 2>/dev/null || cp "src/$1" out/
  (cd out && best_seconds 1 "$ours" run tool.archive.extract "$1")
}
peer_extract() {  # TOOL...: seconds of the peer's extraction into a fresh folder
  rm -rf peer && mkdir peer
  (cd peer && best_seconds 1 "$@")
}
ours_tar_zst() { ours_extract tree.tar.zst; }
peer_tar_zst() { peer_extract bsdtar -xf ../src/tree.tar.zst; }
ours_zip() { ours_extract tree.zip; }
peer_zip() { peer_extract unzip -q ../src/tree.zip; }
ours_7z() { ours_extract tree.7z; }
ours_many() { ours_extract many.tar.gz; }
peer_many() { peer_extract bsdtar -xf ../src/many.tar.gz; }
peer_7z() { peer_extract 7zz x -bd ../src/tree.7z; }
floor_extract() {  # TOOL...: the peer's extraction, a read-back of every file, a flush
  rm -rf peer && mkdir peer
  (cd peer && best_seconds 1 sh -c '"$@" && find . -type f -exec cat {} + >/dev/null && sync -f .' floor "$@")
}
floor_tar_zst() { floor_extract bsdtar -xf ../src/tree.tar.zst; }
floor_zip() { floor_extract unzip -q ../src/tree.zip; }
floor_7z() { floor_extract 7zz x -bd ../src/tree.7z; }
tenfold_some() { echo "10 * $(ours_extract some.tar.gz)" | bc -l; }

printf '%-40s %20s %20s  %s\n' case ours peer "peer/ours"
if want tar.zst; then compare "tar.zst extract (bsdtar -xf)" ours_tar_zst peer_tar_zst; fi
if want zip; then compare "zip extract (unzip -q)" ours_zip peer_zip; fi
if want many; then compare "300,000 members (bsdtar -xf)" ours_many peer_many; fi
if want scale; then compare "300,000 members (10 x 30,000, ours)" ours_many tenfold_some; fi
if want floor; then
  want tar.zst && compare "tar.zst extract (floor: bsdtar, read back, sync)" ours_tar_zst floor_tar_zst
  want zip && compare "zip extract (floor: unzip, read back, sync)" ours_zip floor_zip
  want 7z && compare "7z extract (floor: 7zz, read back, sync)" ours_7z floor_7z
fi
if want 7z; then
  compare "7z extract (7zz x)" ours_7z peer_7z
  rm -rf out && mkdir out && cp src/tree.7z out/
  ours_mem=$(cd out && best_time_memory 1 ../scratch "$ours" run tool.archive.extract tree.7z)
  peer_mem=$(best_time_memory 1 peer 7zz x -bd -opeer src/tree.7z)
  echo "7z peak memory: ours ${ours_mem#* } KiB, 7zz ${peer_mem#* } KiB"
fi
rm -rf "$work"
