#!/usr/bin/env bash
# Detection of ~10000 generated files: our lenient intake and detection beside
# libmagic (`file --mime-type`) on the same files, warm cache, in interleaved
# rounds (bench/timing.sh); our two sides time themselves (one benchmark
# repetition each). Usage: compare_with_file.sh [build dir] [work folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace format_detect_bench "${1:+$1/bin/format_detect_bench}" "${2:-}"
trap 'rm -rf "$work"' EXIT

"$ours" --corpus "$work/corpus" --files "${FILES:-10000}"
list=$work/corpus/files.list
count=$(wc -l < "$list")
# Warm the page cache for both sides.
file --mime-type -b -f "$list" > /dev/null

# google-benchmark's CSV line: name,iterations,real_time,cpu_time,time_unit (ms here).
for name in LenientIntake SniffInput; do
  bench_reported "$name" sh -c "'$ours' --list '$list' --benchmark_filter='^BM_$name\$' --benchmark_repetitions=1 \
    --benchmark_format=csv 2>/dev/null | awk -F, 'END { print \$3 / 1000 }'"
done
bench_case file file --mime-type -b -f "$list"
bench_rounds
echo "files: $count"
bench_header
bench_row "intake (inspect_input) vs file --mime-type" LenientIntake file
bench_row "detection (sniff_input) vs file --mime-type" SniffInput file
