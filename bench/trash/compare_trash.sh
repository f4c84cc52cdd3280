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
# same files; ROUNDS rounds (default 5) alternate who goes first. Then the
# name search: 100 files named item.txt, each in its own folder, into a Trash
# that already holds 200 items of that name (in each tool's own naming:
# "item 2.txt" for us, "item.txt_1" for trash-cli), ours against trash-put.
# Prints medians and ranges, then our put back, timed inside
# `trash_bench roundtrip`.
# Build the release preset first. Usage: bench/trash/compare_trash.sh [count]
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/../.."
count="${1:-1000}"
rounds="${ROUNDS:-5}"
bench="$PWD/build/release/bin/trash_bench"
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvanta-trash-bench.XXXXXX")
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
timed() {  # $1: folder, $2: what to make (files, or taken ours/peer), rest: the command; prints ms
  local folder=$1 make=$2 start end expected
  shift 2
  if [[ $make == files ]]; then
    make_files "$folder"
    expected=$count
  else
    make_taken "$folder" "${make#taken }"
    expected=$((taken + searchers))
  fi
  sync -f "$folder"
  start=$(date +%s%N)
  XDG_DATA_HOME="$folder/data" "$@" "$folder/files/"*.txt "$folder/files/"*/*.txt
  end=$(date +%s%N)
  local moved infos
  moved=$(find "$folder/data/Trash/files" -type f | wc -l)
  infos=$(find "$folder/data/Trash/info" -name '*.trashinfo' | wc -l)
  if [[ "$moved" != "$expected" || "$infos" != "$expected" ]]; then
    echo "$*: $moved items, $infos .trashinfo files" >&2
    exit 1
  fi
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", (b - a) / 1e6 }'
}
put_synced() { trash-put "$@" && sync -f "$XDG_DATA_HOME"; }
summary() {  # name, values...: median and range
  local name=$1
  shift
  printf '%s\n' "$@" | sort -g | awk -v name="$name" '
    { v[NR] = $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%-32s median %8.2f  range %.2f-%.2f\n", name, m, v[1], v[NR] }'
}

ours=() each=() peer=() peer_sync=() ratio=() ratio_sync=()
for round in $(seq "$rounds"); do
  dir="$work/round-$round"
  if ((round % 2)); then
    o=$(timed "$dir/ours" files "$bench" move)
    p=$(timed "$dir/peer" files trash-put)
    s=$(timed "$dir/peer-sync" files put_synced)
    e=$(timed "$dir/each" files "$bench" move-each)
  else
    e=$(timed "$dir/each" files "$bench" move-each)
    s=$(timed "$dir/peer-sync" files put_synced)
    p=$(timed "$dir/peer" files trash-put)
    o=$(timed "$dir/ours" files "$bench" move)
  fi
  rm -rf "$dir"
  echo "round $round: ours $o ms, ours per file $e ms, trash-put $p ms, trash-put + sync $s ms"
  ours+=("$o") each+=("$e") peer+=("$p") peer_sync+=("$s")
  ratio+=("$(awk -v a="$o" -v b="$p" 'BEGIN { print a / b }')")
  ratio_sync+=("$(awk -v a="$o" -v b="$s" 'BEGIN { print a / b }')")
done
echo "moving $count files, $rounds rounds (ms):"
summary "ours" "${ours[@]}"
summary "ours, one call per file" "${each[@]}"
summary "trash-put" "${peer[@]}"
summary "trash-put + sync" "${peer_sync[@]}"
summary "ours / trash-put (goal <= 1.2)" "${ratio[@]}"
summary "ours / (trash-put + sync)" "${ratio_sync[@]}"

search_ours=() search_peer=() search_ratio=()
for round in $(seq "$rounds"); do
  dir="$work/search-$round"
  if ((round % 2)); then
    o=$(timed "$dir/ours" "taken ours" "$bench" move)
    p=$(timed "$dir/peer" "taken peer" trash-put)
  else
    p=$(timed "$dir/peer" "taken peer" trash-put)
    o=$(timed "$dir/ours" "taken ours" "$bench" move)
  fi
  rm -rf "$dir"
  echo "name search round $round: ours $o ms, trash-put $p ms"
  search_ours+=("$o") search_peer+=("$p")
  search_ratio+=("$(awk -v a="$o" -v b="$p" 'BEGIN { print a / b }')")
done
echo "name search, $searchers files past $taken taken names, $rounds rounds (ms):"
summary "ours" "${search_ours[@]}"
summary "trash-put" "${search_peer[@]}"
summary "ours / trash-put" "${search_ratio[@]}"

echo "ours, inside one process: $("$bench" roundtrip "$work/roundtrip" "$count")"
