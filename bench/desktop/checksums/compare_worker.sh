#!/usr/bin/env bash
# Side by side in one run: the checksums window's worker (with its 16-event
# channel, and with room for a million events) against sha256sum over the
# same 100 files of about 20 MiB each (2 GiB, random content). Times are the
# best of three; the ratios are ours / sha256sum.
# Build the release preset first. Usage: bench/desktop/checksums/compare_worker.sh [work folder]
set -euo pipefail
cd "$(dirname "$0")/../../.."
. bench/timing.sh
bench="$PWD/build/release/bin/checksums_worker_bench"
work="${1:-$(mktemp -d "${TMPDIR:-/tmp}/quorvanta-checksums-window.XXXXXX")}"
trap 'rm -rf "$work"' EXIT
for i in $(seq -w 1 100); do head -c $((2 * 1024 * 1024 * 1024 / 100)) /dev/urandom > "$work/f$i.bin"; done
cat "$work"/*.bin > /dev/null  # into the page cache for every run alike

worker=$(best_seconds 3 "$bench" "$work"/*.bin)
unbounded=$(best_seconds 3 "$bench" --channel 1000000 "$work"/*.bin)
peer=$(best_seconds 3 sha256sum "$work"/*.bin)
printf 'worker (16 events) %.2f s  worker (1,000,000 events) %.2f s  sha256sum %.2f s\n' "$worker" "$unbounded" "$peer"
printf 'ratio worker / sha256sum %s  16-event channel / unbounded %s\n' "$(ratio "$worker" "$peer")" \
  "$(ratio "$worker" "$unbounded")"
