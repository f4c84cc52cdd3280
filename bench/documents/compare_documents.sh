#!/bin/sh
# The Markdown preflight and the HTML page check beside cmark-gfm (tables on)
# parsing the same text, at 16 and 64 MiB, in interleaved rounds
# (bench/timing.sh).
#   bench/documents/compare_documents.sh build/release
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
build=$(realpath "${1:-build/release}")
bench="$build/bin/documents_bench"
work=$(mktemp -d /tmp/documents-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
for mib in 16 64; do
  "$bench" WRITE markdown "$mib" "in$mib.md"
  "$bench" WRITE html "$mib" "in$mib.html"
  # The bench prints "NAME SECONDS"; the seconds are its own measure.
  bench_reported "md$mib" sh -c "'$bench' RUN markdown $mib in$mib.md | awk '{ print \$2 }'"
  bench_reported "html$mib" sh -c "'$bench' RUN html $mib in$mib.html | awk '{ print \$2 }'"
  bench_case "cmark$mib" cmark-gfm -e table "in$mib.md"
done
bench_rounds
bench_header
for mib in 16 64; do
  bench_row "$mib MiB Markdown preflight vs cmark-gfm" "md$mib" "cmark$mib"
  bench_row "$mib MiB HTML page check vs cmark-gfm" "html$mib" "cmark$mib"
done
