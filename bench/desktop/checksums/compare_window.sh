#!/usr/bin/env bash
# Side by side in one run: the checksums window (opened on its interface
# loop, offscreen) over a folder of 1,000 small files against
# `find … | xargs sha256sum` over the same folder. Rounds interleave the two;
# the last column is sha256sum / window, whose goal is at least 0.5 (the
# window within twice sha256sum's time).
# Build the release preset first. Usage: bench/desktop/checksums/compare_window.sh [work folder]
set -euo pipefail
cd "$(dirname "$0")/../../.."
. bench/timing.sh
bench="$PWD/build/release/bin/checksums_window_bench"
work="${1:-$(mktemp -d "${TMPDIR:-/tmp}/quorvanta-checksums-folder.XXXXXX")}"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/folder"
for i in $(seq 1 1000); do head -c $((2000 + i * 37)) /dev/urandom > "$work/folder/f$i.bin"; done
cat "$work"/folder/* > /dev/null  # into the page cache for every run alike

window() { QT_QPA_PLATFORM=offscreen best_seconds 1 "$bench" "$work/folder"; }
peer() { best_seconds 1 sh -c "find '$work/folder' -type f -print0 | xargs -0 sha256sum"; }
cd "$work"
compare "checksums window, 1,000 small files" window peer
