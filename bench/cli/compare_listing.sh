#!/usr/bin/env bash
# `quorvanta operations` as a user runs it, side by side in interleaved
# rounds with `vips --version` (a listing that probes nothing) and with the
# floor the listing's own work sets: the registry build it makes probes
# FFmpeg with its seven capability listings (one after another, each waited
# for before the next starts) and chooses the H.264 and HEVC encoders with a
# four-frame test encode each (bench/media/floor_runs.sh), and the
# archive rows ask bsdtar for its version, every run anew. Ours starts the
# seven listings at once and makes only the H.264 test encode, which the
# listing's notes need. Medians of the wall times.
# Build the release preset first. ROUNDS sets the rounds (9).
set -euo pipefail
cd "$(dirname "$0")/../.."
quorvanta="$PWD/build/release/bin/quorvanta"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
registry_floor_dir="$work/registry-floor"
. bench/media/floor_runs.sh

wall() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1 || true
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print (b - a) / 1e9 }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

floor() {
  registry_floor
  bsdtar --version
}

rounds="${ROUNDS:-9}"
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
ours=(); vips_t=(); floor_t=()
for _ in $(seq "$rounds"); do
  ours+=("$(wall "$quorvanta" operations)")
  vips_t+=("$(wall vips --version)")
  floor_t+=("$(wall floor)")
done
o=$(median "${ours[@]}"); v=$(median "${vips_t[@]}"); f=$(median "${floor_t[@]}")
printf 'quorvanta operations %.3f s  vips --version %.3f s (peer/ours %s)  floor %.3f s (ours/floor %s), medians of %s rounds\n' \
  "$o" "$v" "$(ratio "$v" "$o")" "$f" "$(ratio "$o" "$f")" "$rounds"
