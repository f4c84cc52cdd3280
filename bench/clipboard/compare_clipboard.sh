#!/usr/bin/env bash
# Side by side in one run on a private Xvfb: placing 1,000 files on the
# clipboard and reading the list back, through the clipboard service and
# through `xclip -i` then `xclip -o` of the same text/uri-list. Best of 5.
# Build the release preset first. Usage: bench/clipboard/compare_clipboard.sh [count]
set -euo pipefail
cd "$(dirname "$0")/../.."
count="${1:-1000}"
bench=build/release/bin/clipboard_bench
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvanta-clipboard-bench.XXXXXX")
Xvfb -displayfd 3 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
# The xclip that keeps the selection ends with the private display.
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
mkdir -p "$work/files"
for i in $(seq 1 "$count"); do : > "$work/files/photo $i.jpg"; done

ours=$("$bench" "$work/files" 5)
python3 - "$work/files" > "$work/list" <<'PY'
import os, sys, urllib.parse
d = sys.argv[1]
print("\n".join("file://" + urllib.parse.quote(os.path.join(d, n)) for n in sorted(os.listdir(d))), end="")
PY
best=""
for _ in 1 2 3 4 5; do
  start=$(date +%s%N)
  xclip -i -selection clipboard -t text/uri-list < "$work/list" 2>/dev/null
  xclip -o -selection clipboard -t text/uri-list > /dev/null
  ms=$(awk -v a="$start" -v b="$(date +%s%N)" 'BEGIN { print (b - a) / 1e6 }')
  if [[ -z "$best" ]] || awk -v a="$ms" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$ms; fi
done
printf 'clipboard service: %.1f ms   xclip -i + xclip -o: %.1f ms   ratio %.2f (goal: at most 1.2)\n' \
  "$ours" "$best" "$(awk -v a="$ours" -v b="$best" 'BEGIN { print a / b }')"
