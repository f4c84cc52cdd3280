#!/bin/sh
# Exact copies among 2,000 photos of about 1 MB (1,000 photos, each once more
# in a backup folder, 2 GB in all): `quorvanta duplicates --exact-only` as a
# user types it against `jdupes -r` (which also compares byte for byte) on the
# same tree, in one interleaved run (bench/timing.sh: medians of $rounds
# rounds, default 5, and the per-round ratios jdupes / ours). Then ours
# against the floor the scan's required checks set, done by the plain tools
# on all processors: the first 64 KiB of every file (its format), the
# SHA-256 of every file that shares its size with another (`openssl dgst`, one
# process per processor) and a second read of those files for the byte
# comparison (`cat`); and that floor again on the four threads the scan's
# options give it.
#
#   bench/duplicates/compare_exact_photos.sh [quorvanta binary] [work folder]
#
# Build the release preset first (cmake --preset release && cmake --build
# --preset release --target quorvanta). The tree is made once in the work
# folder (ImageMagick) and kept there.
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace quorvanta "$@"

if [ ! -f tree-made ]; then
  echo "making 2,000 photos in $work ..." >&2
  rm -rf photos
  python3 - photos <<'PY'
import os, subprocess, sys
root = sys.argv[1]
bases = []
os.makedirs(root, exist_ok=True)
for p in range(40):
    path = os.path.join(root, f"base{p:02}.jpg")
    subprocess.run(["convert", "-seed", str(p), "-size", "500x375", "plasma:fractal", "-resize", "2000x1500",
                    "-attenuate", "0.35", "+noise", "Gaussian", "-quality", "90", path], check=True)
    bases.append(open(path, "rb").read())
    os.remove(path)
for i in range(1000):
    # Each photo its own size: its base and a tail of its own after the end.
    data = bases[i % 40] + b"%d" % i * (1 + i // 40)
    for folder in (f"DCIM/{i // 100:02}", f"backup/{i // 250}"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        with open(os.path.join(root, folder, f"IMG_{i:04}.jpg"), "wb") as f:
            f.write(data)
PY
  touch tree-made
fi
find photos -type f | sort > all.txt
# Every file shares its size with its copy: the floor hashes and reads all.
cp all.txt same.txt
processors=$(nproc)
echo "$(wc -l < all.txt) photos, $(du -sm photos | cut -f1) MiB; machine load $(cut -d' ' -f1-3 /proc/loadavg)"

seconds_of() { best_seconds 1 "$@"; }
ours_run() { seconds_of "$ours" duplicates --exact-only photos; }
jdupes_run() { seconds_of jdupes -r -q photos; }
floor_work() {  # PROCESSES
  xargs -a all.txt -d '\n' -P "$1" -n 64 head -q -c 65536 > /dev/null
  xargs -a same.txt -d '\n' -P "$1" -n 64 openssl dgst -sha256 > /dev/null
  xargs -a same.txt -d '\n' -P "$1" -n 64 cat > /dev/null
}
floor_run() { seconds_of floor_work "$processors"; }
floor_four() { seconds_of floor_work 4; }

# Warm the page cache: every tool reads the tree from memory.
cat photos/*/*/* > /dev/null
"$ours" duplicates --exact-only --json photos | python3 -c \
  'import json, sys; d = json.load(sys.stdin); print(len(d["exact_groups"]), "exact groups")'

printf '%-40s %20s %20s  %s\n' "" "ours (s)" "peer (s)" "peer / ours"
compare "exact, jdupes -r" ours_run jdupes_run
compare "exact, the required work alone" ours_run floor_run
compare "exact, the same on 4 processes" ours_run floor_four
