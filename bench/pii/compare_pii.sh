#!/bin/sh
# Canonical text of a recognised page beside ICU's NFKC transliteration of
# the same text, in interleaved rounds (bench/timing.sh): a page of 100,000
# characters in 20,000 words, folded by pii_bench (build_canonical_text,
# process start and file reading included) and by uconv -x Any-NFKC. Then
# the validators over 1,000,000 candidates (no peer does that work;
# nanoseconds per candidate).
#
#   bench/pii/compare_pii.sh [build folder] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release --target pii_bench
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace pii_bench "${1:+$1/bin/pii_bench}" "${2:-}"

[ -f page.txt ] || "$ours" generate page.txt

"$ours" canonical page.txt ours.txt >/dev/null
uconv -x Any-NFKC -f utf-8 -t utf-8 -o peer.txt page.txt

bench_case page_ours "$ours" canonical page.txt out/ours.txt
bench_case page_peer uconv -x Any-NFKC -f utf-8 -t utf-8 -o out/peer.txt page.txt
bench_rounds
ours_work=$("$ours" canonical page.txt ours.txt | sed -n 's/^work //p')

bench_header
bench_row "100,000-char page, 20,000 words (uconv NFKC)" page_ours page_peer
printf '%-44s %s\n' "  of which build_canonical_text" "$ours_work"
"$ours" validators | sed -n 's/^per candidate/validators, 1,000,000 candidates: per candidate/p'
