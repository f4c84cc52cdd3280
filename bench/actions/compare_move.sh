#!/usr/bin/env bash
# Side by side in one run, moves within one volume:
#   small:  10,000 small files and 100 folders (10 files each), each selected
#           as its own item;
#   photos: 300 photo-sized files (2-4 MiB of random bytes).
# Peers at the same work: (a) one `mv -n` of everything; (b) a loop of
# `mv -n ITEM DEST/ && sync DEST SRC`, the same durability as ours (both
# folders flushed after every item); (c) for the photos also
# `rsync -a --remove-source-files`, which copies and deletes instead of
# renaming. ROUNDS interleaved rounds (default 3; the synced cases take
# minutes each), medians and ranges (bench/timing.sh); every run starts from a
# fresh tree.
# Build the release preset first. Usage: bench/actions/compare_move.sh [work folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
quorvanta="$PWD/build/release/bin/quorvanta"
work="${1:-$(mktemp -d "${TMPDIR:-/tmp}/quorvanta-move-bench.XXXXXX")}"
trap 'rm -rf "$work"' EXIT

make_small() {  # $1: folder
  python3 - "$1" <<'PY'
import os, sys
root = sys.argv[1]
os.makedirs(root)
for i in range(10000):
    with open(os.path.join(root, f"f{i:05}.txt"), "wb") as f:
        f.write(os.urandom(512))
for d in range(100):
    folder = os.path.join(root, f"d{d:03}")
    os.makedirs(folder)
    for i in range(10):
        with open(os.path.join(folder, f"p{i}.jpg"), "wb") as f:
            f.write(os.urandom(2048))
PY
}
make_photos() {  # $1: folder
  python3 - "$1" <<'PY'
import os, random, sys
root = sys.argv[1]
os.makedirs(root)
random.seed(7)
for i in range(300):
    with open(os.path.join(root, f"IMG_{i:04}.jpg"), "wb") as f:
        f.write(os.urandom(random.randint(2 << 20, 4 << 20)))
PY
}

. bench/timing.sh
# Keeps one pristine copy per case; every timed round moves a hard-linked
# clone of it, so the data is written once.
prepare() {  # $1: case name
  rm -rf "$work/src" "$work/dest"
  cp -al "$work/pristine-$1" "$work/src"
  mkdir "$work/dest"
  sync
}
ours() { cd "$work/src" && "$quorvanta" run action.move --json --out-dir "$work/dest" * ; }
mv_once() { cd "$work/src" && mv -n -- * "$work/dest/"; }
mv_synced() {
  cd "$work/src"
  for item in *; do mv -n -- "$item" "$work/dest/" && sync "$work/dest" "$work/src"; done
}
rsync_remove() { rsync -a --remove-source-files "$work/src/" "$work/dest/"; }
export -f prepare ours mv_once mv_synced rsync_remove
export work quorvanta

make_small "$work/pristine-small"
make_photos "$work/pristine-photos"
cd "$work"
rounds=${ROUNDS:-3}
for case in small photos; do
  tools="ours mv_once mv_synced"
  [[ $case != photos ]] || tools+=" rsync_remove"
  for tool in $tools; do
    bench_case "${tool}_$case" bash -c "$tool"
    bench_before "${tool}_$case" bash -c "prepare $case"
  done
done
bench_rounds
bench_header
for case in small photos; do
  bench_row "$case vs mv -n once" "ours_$case" "mv_once_$case"
  bench_row "$case vs mv -n + sync per item" "ours_$case" "mv_synced_$case"
done
bench_row "photos vs rsync --remove-source-files" ours_photos rsync_remove_photos
