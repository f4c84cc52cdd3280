#!/bin/sh
# The Markdown preflight and the HTML page check beside cmark-gfm (tables on)
# parsing the same text, at 16 and 64 MiB, in one run.
#   bench/documents/compare_documents.sh build/release
set -eu
build=${1:-build/release}
bench="$build/bin/documents_bench"
work=$(mktemp -d /tmp/documents-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
for mib in 16 64; do
  "$bench" WRITE markdown "$mib" "$work/in.md"
  "$bench" WRITE html "$mib" "$work/in.html"
  ours_md=$("$bench" RUN markdown "$mib" "$work/in.md" | awk '{print $2}')
  ours_html=$("$bench" RUN html "$mib" "$work/in.html" | awk '{print $2}')
  t0=$(now); cmark-gfm -e table "$work/in.md" > /dev/null; t1=$(now)
  peer=$(echo "$t1 - $t0" | bc -l)
  printf '%s MiB: preflight %.3f s, page check %.3f s, cmark-gfm %.3f s, ratio %.2f\n' \
    "$mib" "$ours_md" "$ours_html" "$peer" "$(echo "$ours_md / $peer" | bc -l)"
done
