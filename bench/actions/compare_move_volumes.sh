#!/usr/bin/env bash
# Side by side in one run, moves from the root file system to /dev/shm (another
# volume, so every byte is copied):
#   big:   one file of BIG_MIB MiB of random bytes (default 500: planning refuses
#          single inputs over 512 MiB);
#   small: 10,000 files of 16 KiB in one folder, moved as one item.
# Peers at the same work: (a) `cp -a` + `sync` + `sha256sum -c` of a list made
# from the sources + `rm -r` of the sources, the same proof and durability as
# ours; (b) `mv`, which copies and deletes without any check; (c) `rsync -a
# --remove-source-files`. Times are the best of ROUNDS runs (default 3); every
# run starts from a fresh hard-linked clone of one pristine tree.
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
  head -c "$((${BIG_MIB:-500} << 20))" /dev/urandom > "$1/big.bin"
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

prepare() {  # $1: case name
  rm -rf "$work/src" "$dest_root/dest"
  cp -al "$work/pristine-$1" "$work/src"
  mkdir "$dest_root/dest"
  sync
}
timed() {  # prints the seconds "$@" takes
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'
}
best_of() {  # $1: case, rest: the command
  local case=$1 best=""
  shift
  for _ in $(seq "${ROUNDS:-3}"); do
    prepare "$case"
    local t
    t=$(timed "$@")
    if [[ -z "$best" ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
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

make_big "$work/pristine-big"
make_small "$work/pristine-small"
for case in big small; do
  t_ours=$(best_of "$case" ours)
  t_pipe=$(best_of "$case" cp_verify_rm)
  t_mv=$(best_of "$case" mv_plain)
  t_rsync=$(best_of "$case" rsync_remove)
  printf '%-5s quorvanta %.2f s | cp -a+sync+sha256sum -c+rm %.2f s (ours/that %.2f) | mv %.2f s (ours/that %.2f) | rsync --remove-source-files %.2f s (ours/that %.2f)\n' \
    "$case" "$t_ours" "$t_pipe" "$(awk -v a="$t_ours" -v b="$t_pipe" 'BEGIN { print a / b }')" \
    "$t_mv" "$(awk -v a="$t_ours" -v b="$t_mv" 'BEGIN { print a / b }')" \
    "$t_rsync" "$(awk -v a="$t_ours" -v b="$t_rsync" 'BEGIN { print a / b }')"
done
