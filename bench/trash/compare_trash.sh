#!/usr/bin/env bash
# Side by side in one run, interleaved: moving COUNT small files (default
# 1,000) into a home Trash under a temporary XDG_DATA_HOME, by
#   ours:            `trash_bench move FILE...` (one process, one call for all,
#                    each .trashinfo flushed with fsync before its item moves);
#   ours, per file:  `trash_bench move-each FILE...` (one call per file, as
#                    before many files could go in one call);
#   trash-put:       `trash-put FILE...` (trash-cli; flushes nothing);
#   trash-put+sync:  the same followed by `sync -f` of the Trash's file system,
#                    so that its items are on disk too (equal durability).
# Each process is timed from its start to its end, on fresh copies of the
# same files (made, synced, and the previous run's Trash checked, untimed
# before each run); ROUNDS rounds (default 5), interleaved (bench/timing.sh).
# Then the name search: 100 files named item.txt, each in its own folder, into a Trash
# that already holds 200 items of that name (in each tool's own naming:
# "item 2.txt" for us, "item.txt_1" for trash-cli), ours against trash-put.
# Prints medians, ranges and peer / ours ratios (goal for trash-put: at least
# 0.83, ours at most 1.2 times its time), then our put back, timed inside
# `trash_bench roundtrip`.
# Build the release preset first. Usage: bench/trash/compare_trash.sh [count]
set -euo pipefail
shopt -s nullglob
root=$(cd "$(dirname "$0")/../.." && pwd)
count="${1:-1000}"
rounds="${ROUNDS:-5}"
. "$root/bench/timing.sh"
bench_workspace trash_bench "" "$(mktemp -d "${TMPDIR:-/tmp}/quorvanta-trash-bench.XXXXXX")"
bench=$ours
trap 'rm -rf "$work"' EXIT

make_files() {  # $1: folder
  mkdir -p "$1/files"
  for i in $(seq 0 $((count - 1))); do echo "small file $i" > "$1/files/file-$i.txt"; done
}
taken=200
searchers=100
make_taken() {  # $1: folder, $2: ours or peer
  local trash="$1/data/Trash" name
  mkdir -p "$trash/files" "$trash/info"
  chmod 700 "$1/data" "$trash" "$trash/files" "$trash/info"
  for i in $(seq 1 "$taken"); do
    if [[ $2 == ours ]]; then
      name=$([[ $i == 1 ]] && echo item.txt || echo "item $i.txt")
    else
      name=$([[ $i == 1 ]] && echo item.txt || echo "item.txt_$((i - 1))")
    fi
    echo taken > "$trash/files/$name"
    printf '[Trash Info]\nPath=/old/item.txt\nDeletionDate=2026-01-01T00:00:00\n' > "$trash/info/$name.trashinfo"
  done
  for i in $(seq 1 "$searchers"); do
    mkdir -p "$1/files/dir$i"
    echo "item $i" > "$1/files/dir$i/item.txt"
  done
}
# prepare FOLDER MAKE: checks the Trash the last run left there (when one
# ran), then makes the folder anew: `files` (COUNT files) or `taken ours`
# / `taken peer` (the name search), synced.
prepare() {
  local folder=$1 make=$2 expected moved infos
  expected=$count
  [[ $make == files ]] || expected=$((taken + searchers))
  if [[ -d "$folder" ]]; then
    moved=$(find "$folder/data/Trash/files" -type f 2>/dev/null | wc -l)
    infos=$(find "$folder/data/Trash/info" -name '*.trashinfo' 2>/dev/null | wc -l)
    if [[ "$moved" != "$expected" || "$infos" != "$expected" ]]; then
      echo "$folder: $moved items, $infos .trashinfo files" >&2
      return 1
    fi
  fi
  rm -rf "$folder"
  if [[ $make == files ]]; then make_files "$folder"; else make_taken "$folder" "${make#taken }"; fi
  sync -f "$folder"
}
export count taken searchers
export -f make_files make_taken prepare
# trash_case NAME MAKE COMMAND...: COMMAND moves every file of $work/NAME
# into that folder's Trash.
trash_case() {
  local name=$1 make=$2
  shift 2
  bench_case "$name" bash -c \
    'shopt -s nullglob; folder=$1; shift; XDG_DATA_HOME="$folder/data" exec "$@" "$folder/files/"*.txt "$folder/files/"*/*.txt' _ "$work/$name" "$@"
  bench_before "$name" bash -c 'prepare "$@"' _ "$work/$name" "$make"
}
trash_case ours files "$bench" move
trash_case each files "$bench" move-each
trash_case peer files trash-put
trash_case peer_sync files bash -c 'trash-put "$@" && sync -f "$XDG_DATA_HOME"' _
trash_case search_ours "taken ours" "$bench" move
trash_case search_peer "taken peer" trash-put
bench_rounds
# The last runs' Trash folders.
for name in ours each peer peer_sync; do prepare "$work/$name" files; done
prepare "$work/search_ours" "taken ours"
prepare "$work/search_peer" "taken peer"

echo "moving $count files, $rounds rounds:"
bench_header
bench_row "ours vs trash-put" ours peer
bench_row "ours vs trash-put + sync" ours peer_sync
bench_row "ours, one call per file vs trash-put" each peer
echo "name search, $searchers files past $taken taken names:"
bench_row "ours vs trash-put" search_ours search_peer

echo "ours, inside one process: $("$bench" roundtrip "$work/roundtrip" "$count")"
