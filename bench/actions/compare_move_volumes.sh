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
# leave no source file behind. Printed: the median time and its range, and
# the median of the per-round ratios ours/peer with their range.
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

moved_everything() {  # rsync leaves the emptied folders
  if [[ -n "$(find "$work/src" -type f -print -quit)" ]]; then
    echo "a run left source files behind" >&2
    exit 1
  fi
}
summary() {  # stdin: numbers; prints "median (min–max)"
  sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.2f (%.2f–%.2f)", m, v[1], v[NR] }'
}

tools=(ours cp_verify_rm mv_plain rsync_remove)
labels=("quorvanta" "cp -a+sync+sha256sum -c+rm" "mv" "rsync --remove-source-files")
make_big "$work/pristine-big"
make_small "$work/pristine-small"
for case in big small; do
  declare -A times=()
  for _ in $(seq "${ROUNDS:-3}"); do
    for tool in "${tools[@]}"; do
      prepare "$case"
      times[$tool]+="$(timed "$tool") "
      moved_everything
    done
  done
  line="$case: quorvanta $(tr ' ' '\n' <<< "${times[ours]}" | grep . | summary) s"
  for i in 1 2 3; do
    tool=${tools[$i]}
    read -ra a <<< "${times[ours]}"
    read -ra b <<< "${times[$tool]}"
    ratios=$(for k in "${!a[@]}"; do awk -v x="${a[$k]}" -v y="${b[$k]}" 'BEGIN { print x / y }'; done | summary)
    line+=" | ${labels[$i]} $(tr ' ' '\n' <<< "${times[$tool]}" | grep . | summary) s, ours/that $ratios"
  done
  echo "$line"
  unset times
done
