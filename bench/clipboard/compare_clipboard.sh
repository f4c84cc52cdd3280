#!/usr/bin/env bash
# Side by side in one run on a private Xvfb: placing 1,000 files on the
# clipboard and reading the list back, through the clipboard service (timed
# by clipboard_bench itself, one copy a run) and through `xclip -i` then
# `xclip -o` of the same text/uri-list. Interleaved rounds, medians
# (bench/timing.sh); goal: peer/ours at least 0.83 (ours at most 1.2 times
# xclip's time).
# Build the release preset first. Usage: bench/clipboard/compare_clipboard.sh [count]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
count="${1:-1000}"
. "$root/bench/timing.sh"
bench_workspace clipboard_bench "" "$(mktemp -d "${TMPDIR:-/tmp}/quorvanta-clipboard-bench.XXXXXX")"
Xvfb -displayfd 3 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
# The xclip that keeps the selection ends with the private display.
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
mkdir -p "$work/files"
for i in $(seq 1 "$count"); do : > "$work/files/photo $i.jpg"; done

python3 - "$work/files" > "$work/list" <<'PY'
import os, sys, urllib.parse
d = sys.argv[1]
print("\n".join("file://" + urllib.parse.quote(os.path.join(d, n)) for n in sorted(os.listdir(d))), end="")
PY
bench_reported ours sh -c "'$ours' '$work/files' 1 | awk '{ print \$1 / 1000 }'"
bench_case xclip sh -c "xclip -i -selection clipboard -t text/uri-list < '$work/list' 2>/dev/null && \
  xclip -o -selection clipboard -t text/uri-list > /dev/null"
bench_rounds
bench_header
bench_row "$count files: service vs xclip -i + xclip -o" ours xclip
