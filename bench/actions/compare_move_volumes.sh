#!/usr/bin/env bash
# Side by side in one run, moves from the root file system to /dev/shm (another
# volume, so every byte is copied):
#   big:   one file of BIG_MIB MiB of random bytes (default 4096);
#   small: 10,000 files of 16 KiB in one folder, moved as one item.
# Peers at the same work: (a) `cp -a` + `sync` + `sha256sum -c` of a list made
# from the sources + `rm -r` of the sources, the same proof and durability as
# ours; (b) `mv`, which copies and deletes without any check; (c) `rsync -a
# --remove-source-files`. ROUNDS rounds (default 3), each running the four one
# after another, so a load change on the machine falls on all of them; every
# run starts from a fresh hard-linked clone of one pristine tree and must
# leave no source file behind. Printed (bench/timing.sh): the median time and
# its range, and the median of the per-round ratios peer/ours with their range.
# Build the release preset first.
# Usage: bench/actions/compare_move_volumes.sh [work folder on the root file system]
set -euo pipefail
cd "$(dirname "$0")/../.."
quorvanta="$PWD/build/release/bin/quorvanta"
work="${1:-$(mktemp -d "${TMPDIR:-/tmp}/quorvanta-move-volumes.XXXXXX")}"
dest_root="$(mktemp -d /dev/shm/quorvanta-move-volumes.XXXXXX)"
trap 'rm -rf "$work" "$dest_root"' EXIT
if [[ "$(stat -c %d "$work")" == "$(stat -c %d "$dest_root")" ]]; then
  echo "the work folder and /dev/shm are on one volume; nothing to compare" >&2
  exit 1
fi

make_big() {  # $1: folder
  mkdir -p "$1"
  head -c "$((${BIG_MIB:-4096} << 20))" /dev/urandom > "$1/big.bin"
}
make_small() {  # $1: folder
  python3 - "$1" <<'PY'
import os, sys
root = os.path.join(sys.argv[1], "album")
os.makedirs(root)
for i in range(10000):
    with open(os.path.join(root, f"f{i:05}.bin"), "wb") as f:
        f.write(os.urandom(16384))
PY
}

. bench/timing.sh
# Every run starts from a fresh hard-linked clone; the run before it must
# have moved every source file (rsync leaves the emptied folders).
prepare() {  # $1: case name
  if [[ -d "$work/src" && -n "$(find "$work/src" -type f -print -quit)" ]]; then
    echo "a run left source files behind" >&2
    exit 1
  fi
  rm -rf "$work/src" "$dest_root/dest"
  cp -al "$work/pristine-$1" "$work/src"
  mkdir "$dest_root/dest"
  sync
}
ours() { cd "$work/src" && "$quorvanta" run action.move --json --out-dir "$dest_root/dest" -- * ; }
cp_verify_rm() {
  cd "$work/src"
  find . -type f -print0 | xargs -0 sha256sum > "$work/list"
  cp -a -- * "$dest_root/dest/"
  sync
  (cd "$dest_root/dest" && sha256sum --quiet -c "$work/list")
  rm -r -- *
}
mv_plain() { cd "$work/src" && mv -- * "$dest_root/dest/"; }
rsync_remove() { rsync -a --remove-source-files "$work/src/" "$dest_root/dest/"; }
export -f prepare ours cp_verify_rm mv_plain rsync_remove
export work dest_root quorvanta

make_big "$work/pristine-big"
make_small "$work/pristine-small"
cd "$work"
rounds=${ROUNDS:-3}
for case in big small; do
  for tool in ours cp_verify_rm mv_plain rsync_remove; do
    bench_case "${tool}_$case" bash -c "$tool"
    bench_before "${tool}_$case" bash -c "prepare $case"
  done
done
bench_rounds
bench_header
for case in big small; do
  bench_row "$case vs cp -a+sync+sha256sum -c+rm" "ours_$case" "cp_verify_rm_$case"
  bench_row "$case vs mv" "ours_$case" "mv_plain_$case"
  bench_row "$case vs rsync --remove-source-files" "ours_$case" "rsync_remove_$case"
done
