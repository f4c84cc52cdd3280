#!/bin/sh
# 1,000 runs of quorvanta-doc-helper on a request the frame answers by itself
# (an unknown input_format: read, parse, check, dispatch, answer), side by
# side with 1,000 runs of `jq -c . request.json` on the same request: both
# start a process, read a small JSON file and print compact JSON.
#
#   bench/documents/compare_helper.sh [build folder] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
build=${1:-$root/build/release}
helper=$(realpath "$build/bin/quorvanta-doc-helper")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"
printf 'x' > in.bin
printf '{"version":3,"input_path":"%s/in.bin","input_format":"unknown","output_path":"%s/out.md","input_bytes":1000,"output_bytes":1000}' \
  "$work" "$work" > request.json

bench_case ours sh -c "i=0; while [ \$i -lt 1000 ]; do i=\$((i + 1)); '$helper' --request-file '$work/request.json' >/dev/null || exit 1; done"
bench_case jq sh -c 'i=0; while [ $i -lt 1000 ]; do i=$((i + 1)); jq -c . request.json >/dev/null || exit 1; done'
bench_rounds
bench_header
bench_row "1,000 runs vs jq -c ." ours jq
