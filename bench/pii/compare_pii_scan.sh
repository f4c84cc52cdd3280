#!/bin/sh
# The personal-data scan beside pcre2grep running the same twelve
# expressions over the same text, in one run, with PCRE2's JIT and its
# interpreter side by side. Pages: a mixed page of about 990,000 characters
# (prose with e-mails, phones, cards, dates, URLs and addresses) and three
# hostile pages (letters and dots without '@', hex digits and colons,
# 2,048-character URLs). Our side runs pii_scan_text with every category but
# text and region hint US (process start and file reading included); the
# peer prints every match of each expression (pcre2grep -o).
#
#   bench/pii/compare_pii_scan.sh [build folder] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release --target pii_bench
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
ours=$(realpath "$build/bin/pii_bench")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"

for kind in mixed dots hex urls; do
  [ -f "$kind.txt" ] || "$ours" scan-page "$kind" "$kind.txt"
done
"$ours" patterns patterns.txt
# pcre2grep takes Unicode properties for \b, \s and \p{...} from (*UCP).
sed 's/^/(*UCP)/' patterns.txt > patterns-ucp.txt

. "$root/bench/timing.sh"
seconds() { best_seconds_tolerant 3 "$@"; }

printf '%-8s %-6s %10s %10s %9s  %s\n' "page" "engine" "ours (s)" "peer (s)" "ours/peer" "our result"
for kind in mixed dots hex urls; do
  for engine in jit interp; do
    if [ "$engine" = jit ]; then
      peer=$(seconds pcre2grep -u -o -f patterns-ucp.txt "$kind.txt")
    else
      peer=$(seconds pcre2grep --no-jit -u -o -f patterns-ucp.txt "$kind.txt")
    fi
    mine=$(seconds "$ours" scan "$kind.txt" "$engine")
    summary=$("$ours" scan "$kind.txt" "$engine" | sed -n 's/^findings/findings/p')
    printf '%-8s %-6s %10s %10s %9s  %s\n' "$kind" "$engine" "$mine" "$peer" "$(ratio "$mine" "$peer")" "$summary"
  done
done
