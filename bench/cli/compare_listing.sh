#!/usr/bin/env bash
# `quorvanta operations` as a user runs it, side by side in interleaved
# rounds with `vips --version` (a listing that probes nothing) and with the
# floor the listing's own work sets: the registry build it makes probes
# FFmpeg with its seven capability listings (one after another, each waited
# for before the next starts) and chooses the H.264 and HEVC encoders with a
# four-frame test encode each (bench/media/floor_runs.sh), and the
# archive rows ask bsdtar for its version, every run anew. Ours starts the
# seven listings at once and makes only the H.264 test encode, which the
# listing's notes need. Medians of the wall times (bench/timing.sh); the
# floor row's ratio is floor / ours.
#
#   bench/cli/compare_listing.sh [path to quorvanta] [work folder]
#
# Build the release preset first. ROUNDS sets the rounds (9).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace quorvanta "${1:-}" "${2:-}"
registry_floor_dir="$work/registry-floor"
. "$root/bench/media/floor_runs.sh"
export ffmpeg_program registry_floor_dir
export -f ffmpeg_listings_in_turn ffmpeg_test_encode ffmpeg_test_encodes registry_floor

rounds="${ROUNDS:-9}"
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
bench_case ours "$ours" operations
bench_case vips vips --version
bench_case floor bash -c 'registry_floor && bsdtar --version'
bench_rounds
bench_header
bench_row "quorvanta operations vs vips --version" ours vips
bench_row "quorvanta operations vs its floor" ours floor
