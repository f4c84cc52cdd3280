#!/usr/bin/env bash
# Side by side in one run, moves within one volume:
#   small:  10,000 small files and 100 folders (10 files each), each selected
#           as its own item;
#   photos: 300 photo-sized files (2-4 MiB of random bytes).
# Peers at the same work: (a) one `mv -n` of everything; (b) a loop of
# `mv -n ITEM DEST/ && sync DEST SRC`, the same durability as ours (both
# folders flushed after every item); (c) for the photos also
# `rsync -a --remove-source-files`, which copies and deletes instead of
# renaming. Times are the best of ROUNDS runs (default 3; the synced cases
# take minutes each); every run starts from a fresh tree.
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

# Keeps one pristine copy per case; every timed round moves a hard-linked
# clone of it, so the data is written once.
prepare() {  # $1: case name
  rm -rf "$work/src" "$work/dest"
  cp -al "$work/pristine-$1" "$work/src"
  mkdir "$work/dest"
  sync
}
timed() {  # prints the seconds "$@" takes
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'
}
best_of_three() {  # $1: case, rest: the command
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

ours() { cd "$work/src" && "$quorvanta" run action.move --json --out-dir "$work/dest" * ; }
mv_once() { cd "$work/src" && mv -n -- * "$work/dest/"; }
mv_synced() {
  cd "$work/src"
  for item in *; do mv -n -- "$item" "$work/dest/" && sync "$work/dest" "$work/src"; done
}
rsync_remove() { rsync -a --remove-source-files "$work/src/" "$work/dest/"; }

make_small "$work/pristine-small"
make_photos "$work/pristine-photos"
for case in small photos; do
  t_ours=$(best_of_three "$case" ours)
  t_mv=$(best_of_three "$case" mv_once)
  t_synced=$(best_of_three "$case" mv_synced)
  line=$(printf '%-6s quorvanta %.2f s | mv -n once %.2f s (ours/that %.1f) | mv -n + sync per item %.2f s (ours/that %.2f)' \
    "$case" "$t_ours" "$t_mv" "$(awk -v a="$t_ours" -v b="$t_mv" 'BEGIN { print a / b }')" \
    "$t_synced" "$(awk -v a="$t_ours" -v b="$t_synced" 'BEGIN { print a / b }')")
  if [[ $case == photos ]]; then
    t_rsync=$(best_of_three "$case" rsync_remove)
    line+=$(printf ' | rsync --remove-source-files %.2f s (ours/that %.2f)' "$t_rsync" \
      "$(awk -v a="$t_ours" -v b="$t_rsync" 'BEGIN { print a / b }')")
  fi
  echo "$line"
done
