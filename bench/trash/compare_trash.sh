#!/usr/bin/env bash
# Side by side in one run: our move of 1,000 small files into a home Trash
# against `trash-put` (trash-cli) on copies of the same files, then the name
# search past many taken candidates. Build the release preset first.
# Usage: bench/trash/compare_trash.sh [count]
set -euo pipefail
cd "$(dirname "$0")/../.."
count="${1:-1000}"
bench=build/release/bin/trash_bench
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvanta-trash-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

ours=$("$bench" "$work/ours" "$count")
echo "quorvanta: $ours"

mkdir -p "$work/peer/files"
for i in $(seq 0 $((count - 1))); do echo "small file $i" > "$work/peer/files/file-$i.txt"; done
start=$(date +%s.%N)
XDG_DATA_HOME="$work/peer/data" trash-put "$work/peer/files/"*.txt
end=$(date +%s.%N)
peer_ms=$(awk -v a="$start" -v b="$end" 'BEGIN { print (b - a) * 1000 }')
printf 'trash-put: move %.1f ms (%d files, one call)\n' "$peer_ms" "$count"
ours_ms=$(echo "$ours" | sed -E 's/^move ([0-9.]+) ms.*/\1/')
printf 'ratio ours / trash-put: %.2f (goal: at most 1.2)\n' "$(awk -v a="$ours_ms" -v b="$peer_ms" 'BEGIN { print a / b }')"

echo "name search: $("$bench" "$work/taken" 100 200)"
