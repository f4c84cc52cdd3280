#!/bin/sh
# Canonical text of a recognised page beside ICU's NFKC transliteration of
# the same text, in one run: a page of 100,000 characters in 20,000 words,
# folded by pii_bench (build_canonical_text, process start and file reading
# included) and by uconv -x Any-NFKC. Then the validators over 1,000,000
# candidates (no peer does that work; nanoseconds per candidate).
#
#   bench/pii/compare_pii.sh [build folder] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release --target pii_bench
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
ours=$(realpath "$build/bin/pii_bench")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"

[ -f page.txt ] || "$ours" generate page.txt

now() { date +%s.%N; }

# seconds <command...>: the best wall time of five runs.
seconds() {
  best=
  for _ in 1 2 3 4 5; do
    start=$(now)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(now)
    t=$(echo "$end - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

ratio() { echo "scale=2; $1 / $2" | bc; }

"$ours" canonical page.txt ours.txt >/dev/null
uconv -x Any-NFKC -f utf-8 -t utf-8 -o peer.txt page.txt

ours_page=$(seconds "$ours" canonical page.txt ours.txt)
peer_page=$(seconds uconv -x Any-NFKC -f utf-8 -t utf-8 -o peer.txt page.txt)
ours_work=$("$ours" canonical page.txt ours.txt | sed -n 's/^work //p')

printf '%-46s %10s %10s %9s\n' "work" "ours (s)" "peer (s)" "ours/peer"
printf '%-46s %10s %10s %9s\n' "100,000-char page, 20,000 words (uconv NFKC)" "$ours_page" "$peer_page" "$(ratio "$ours_page" "$peer_page")"
printf '%-46s %10s\n' "  of which build_canonical_text" "$ours_work"
"$ours" validators | sed -n 's/^per candidate/validators, 1,000,000 candidates: per candidate/p'
