#!/bin/sh
# The personal-data scan beside pcre2grep running the same twelve
# expressions over the same text, in one run, with PCRE2's JIT and its
# interpreter side by side. Pages: a mixed page of about 990,000 characters
# (prose with e-mails, phones, cards, dates, URLs and addresses, each value
# drawn afresh) and three hostile pages (letters and dots without '@', hex
# digits and colons, 2,048-character URLs). Each of those pages spends the
# scan's budget of 20,000 candidates before its last passes; a mixed page of
# about 99,000 characters (mixed100k) is scanned whole, every pass and every
# check. Our side runs pii_scan_text with
# every category but text and region hint US (process start, file reading
# and laying the words out included); the peer prints every match of each
# expression (pcre2grep -o).
#
# Every case runs once a round, RUNS rounds (default 5), interleaved
# (bench/timing.sh), and each side's median is reported with its range: on a
# shared machine one lucky or unlucky run says little.
#
#   bench/pii/compare_pii_scan.sh [build folder] [work folder] [runs]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release --target pii_bench
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace pii_bench "${1:+$1/bin/pii_bench}" "${2:-}"
rounds=${3:-${rounds:-5}}

for kind in mixed dots hex urls mixed100k; do
  [ -f "$kind.txt" ] || "$ours" scan-page "$kind" "$kind.txt"
done
"$ours" patterns patterns.txt
# pcre2grep takes Unicode properties for \b, \s and \p{...} from (*UCP).
sed 's/^/(*UCP)/' patterns.txt > patterns-ucp.txt

for kind in mixed dots hex urls mixed100k; do
  bench_case "${kind}_jit_ours" "$ours" scan "$kind.txt" jit
  # pcre2grep answers 1 when an expression finds nothing.
  bench_case "${kind}_jit_peer" sh -c "pcre2grep -u -o -f patterns-ucp.txt $kind.txt; [ \$? -le 1 ]"
  bench_case "${kind}_interp_ours" "$ours" scan "$kind.txt" interp
  bench_case "${kind}_interp_peer" sh -c "pcre2grep --no-jit -u -o -f patterns-ucp.txt $kind.txt; [ \$? -le 1 ]"
done
bench_rounds

bench_header
for kind in mixed dots hex urls mixed100k; do
  for engine in jit interp; do
    bench_row "$kind $engine" "${kind}_${engine}_ours" "${kind}_${engine}_peer"
    echo "  ours: $("$ours" scan "$kind.txt" "$engine" | sed -n 's/^findings/findings/p')"
  done
done
