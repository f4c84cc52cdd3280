#!/usr/bin/env bash
# Side by side in one run: the checksums window's worker (with its 16-event
# channel, and with room for a million events) against sha256sum over the
# same 100 files of about 20 MiB each (2 GiB, random content). Interleaved
# rounds (bench/timing.sh, default 3): medians, ranges and peer / ours.
# Build the release preset first. Usage: bench/desktop/checksums/compare_worker.sh [work folder]
set -euo pipefail
cd "$(dirname "$0")/../../.."
. bench/timing.sh
bench="$PWD/build/release/bin/checksums_worker_bench"
work="${1:-$(mktemp -d "${TMPDIR:-/tmp}/quorvanta-checksums-window.XXXXXX")}"
trap 'rm -rf "$work"' EXIT
for i in $(seq -w 1 100); do head -c $((2 * 1024 * 1024 * 1024 / 100)) /dev/urandom > "$work/f$i.bin"; done
cat "$work"/*.bin > /dev/null  # into the page cache for every run alike

rounds=${rounds:-3}
bench_case worker sh -c "'$bench' '$work'/*.bin"
bench_case unbounded sh -c "'$bench' --channel 1000000 '$work'/*.bin"
bench_case peer sh -c "sha256sum '$work'/*.bin"
bench_rounds
bench_header
bench_row "worker (16 events) vs sha256sum" worker peer
bench_row "worker (16 events) vs 1,000,000 events" worker unbounded
