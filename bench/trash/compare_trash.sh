#!/usr/bin/env bash
# Side by side in one run, interleaved: moving COUNT small files (default
# 1,000) into a home Trash under a temporary XDG_DATA_HOME, by
#   ours:            `trash_bench move FILE...` (one process, one call for all,
#                    each .trashinfo flushed with fsync before its item moves);
#   trash-put:       `trash-put FILE...` (trash-cli; flushes nothing);
#   trash-put+sync:  the same followed by `sync -f` of the Trash's file system,
#                    so that its items are on disk too (equal durability).
# Each process is timed from its start to its end, on fresh copies of the
# same files; ROUNDS rounds (default 5) alternate who goes first. Prints the
# medians and ranges, then our put back and the name search past many taken
# candidates, both timed inside `trash_bench roundtrip`.
# Build the release preset first. Usage: bench/trash/compare_trash.sh [count]
set -euo pipefail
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
timed() {  # $1: folder, rest: the command; prints milliseconds
  local folder=$1 start end
  shift
  make_files "$folder"
  sync -f "$folder"
  start=$(date +%s%N)
  XDG_DATA_HOME="$folder/data" "$@" "$folder/files/"*.txt
  end=$(date +%s%N)
  local moved infos
  moved=$(find "$folder/data/Trash/files" -type f | wc -l)
  infos=$(find "$folder/data/Trash/info" -name '*.trashinfo' | wc -l)
  if [[ "$moved" != "$count" || "$infos" != "$count" ]]; then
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

ours=() peer=() peer_sync=() ratio=() ratio_sync=()
for round in $(seq "$rounds"); do
  dir="$work/round-$round"
  if ((round % 2)); then
    o=$(timed "$dir/ours" "$bench" move)
    p=$(timed "$dir/peer" trash-put)
    s=$(timed "$dir/peer-sync" put_synced)
  else
    s=$(timed "$dir/peer-sync" put_synced)
    p=$(timed "$dir/peer" trash-put)
    o=$(timed "$dir/ours" "$bench" move)
  fi
  rm -rf "$dir"
  echo "round $round: ours $o ms, trash-put $p ms, trash-put + sync $s ms"
  ours+=("$o") peer+=("$p") peer_sync+=("$s")
  ratio+=("$(awk -v a="$o" -v b="$p" 'BEGIN { print a / b }')")
  ratio_sync+=("$(awk -v a="$o" -v b="$s" 'BEGIN { print a / b }')")
done
echo "moving $count files, $rounds rounds (ms):"
summary "ours" "${ours[@]}"
summary "trash-put" "${peer[@]}"
summary "trash-put + sync" "${peer_sync[@]}"
summary "ours / trash-put (goal <= 1.2)" "${ratio[@]}"
summary "ours / (trash-put + sync)" "${ratio_sync[@]}"

echo "ours, inside one process: $("$bench" roundtrip "$work/roundtrip" "$count")"
echo "name search: $("$bench" roundtrip "$work/taken" 100 200)"
