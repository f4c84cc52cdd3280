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
# The two sides run in turn, RUNS rounds per page and engine (default 5),
# and each side's median is reported with its range: on a shared machine one
# lucky or unlucky run says little.
#
#   bench/pii/compare_pii_scan.sh [build folder] [work folder] [runs]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release --target pii_bench
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
ours=$(realpath "$build/bin/pii_bench")
work=${2:-$(mktemp -d)}
runs=${3:-5}
mkdir -p "$work"
cd "$work"

for kind in mixed dots hex urls mixed100k; do
  [ -f "$kind.txt" ] || "$ours" scan-page "$kind" "$kind.txt"
done
"$ours" patterns patterns.txt
# pcre2grep takes Unicode properties for \b, \s and \p{...} from (*UCP).
sed 's/^/(*UCP)/' patterns.txt > patterns-ucp.txt

. "$root/bench/timing.sh"
seconds() {
  start=$(now)
  "$@" >/dev/null 2>&1 || true
  end=$(now)
  echo "$end - $start" | bc
}
median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {printf "%.3f\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
range() { tr ' ' '\n' | grep . | sort -n | awk 'NR == 1 {low = $1} {high = $1} END {printf "%.3f-%.3f\n", low, high}'; }

printf 'medians of %s interleaved runs (range in brackets)\n' "$runs"
printf '%-9s %-6s %-20s %-20s %9s  %s\n' "page" "engine" "ours (s)" "peer (s)" "ours/peer" "our result"
for kind in mixed dots hex urls mixed100k; do
  for engine in jit interp; do
    if [ "$engine" = jit ]; then set -- pcre2grep -u -o -f patterns-ucp.txt "$kind.txt"
    else set -- pcre2grep --no-jit -u -o -f patterns-ucp.txt "$kind.txt"
    fi
    ours_all= peer_all=
    i=0
    while [ "$i" -lt "$runs" ]; do
      i=$((i + 1))
      ours_all="$ours_all $(seconds "$ours" scan "$kind.txt" "$engine")"
      peer_all="$peer_all $(seconds "$@")"
    done
    mine=$(echo "$ours_all" | median) peer=$(echo "$peer_all" | median)
    summary=$("$ours" scan "$kind.txt" "$engine" | sed -n 's/^findings/findings/p')
    printf '%-9s %-6s %-20s %-20s %9s  %s\n' "$kind" "$engine" "$mine [$(echo "$ours_all" | range)]" \
      "$peer [$(echo "$peer_all" | range)]" "$(ratio "$mine" "$peer")" "$summary"
  done
done
