#!/bin/sh
# The text engines through quorvanta, as a user runs them, side by side with
# the tool a user would otherwise pick, in one run; each peer's time as a
# ratio to ours (above 1: we are faster). Our times include process start,
# intake, the conversion and the read-back validation before publication.
#   - about 8 MiB of Markdown in long paragraphs (the read cap and the
#     10,000-element limit of a text job at the default limits) to HTML,
#     against the cmark-gfm command-line tool, medians of interleaved rounds
#     with both peak memories; and against its floor, the work the command
#     owes done alone: the same library's parse and HTML (cmark-gfm), the
#     page flushed to disk and read back once, and the start of the
#     program (`quorvanta --version`);
#   - a real document: this README eight times over (576 KB, headings,
#     lists, tables, code), or DOCUMENT=<a Markdown file>, the same way,
#     against cmark-gfm with the GitHub extensions and without them;
#   - a 10,000-cue SRT to WebVTT, against ffmpeg -i in.srt out.vtt.
#
#   bench/text/compare_engines.sh [build folder] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace quorvanta "${1:+$1/bin/quorvanta}" "${2:-}"
quorvanta=$ours
generator=$(realpath "$(dirname "$ours")/textconv_bench")

# Prose paragraphs joined eight at a time, up to just under the 8 MiB read cap.
if [ ! -f notes.md ]; then
  "$generator" generate-prose prose.txt >/dev/null
  cat prose.txt prose.txt | awk 'BEGIN { RS = ""; total = 0 }
    { gsub(/\n/, " "); line = (n % 8 == 0 ? "" : line " ") $0; n++
      if (n % 8 == 0) { if (total + length(line) > 8300000) exit; print line "\n"; total += length(line) + 2 } }' > notes.md
fi
[ -f cues.srt ] || "$generator" generate-srt cues.srt >/dev/null

if [ -n "${DOCUMENT:-}" ]; then
  cp "$DOCUMENT" document.md
else
  for _ in 1 2 3 4 5 6 7 8; do cat "$root/README.md"; done > document.md
fi

# Medians of $rounds interleaved rounds (default 5, bench/timing.sh), each
# run's wall time and peak memory; BASELINE=<another quorvanta> times that
# build in the same rounds.
bench_case md_ours "$quorvanta" run convert.md.html notes.md
bench_before md_ours rm -f notes.html
if [ -n "${BASELINE:-}" ]; then
  bench_case md_baseline "$(realpath "$BASELINE")" run convert.md.html notes.md
  bench_before md_baseline rm -f notes.html
fi
bench_case md_peer sh -c "cmark-gfm notes.md > out/peer.html"
bench_case md_floor sh -c "cmark-gfm notes.md > out/floor.html && sync -f out/floor.html && cat out/floor.html > /dev/null && '$quorvanta' --version > /dev/null"
bench_case start_ours "$quorvanta" --version
bench_case start_peer cmark-gfm --version
bench_case doc_ours "$quorvanta" run convert.md.html document.md
bench_before doc_ours rm -f document.html
if [ -n "${BASELINE:-}" ]; then
  bench_case doc_baseline "$(realpath "$BASELINE")" run convert.md.html document.md
  bench_before doc_baseline rm -f document.html
fi
bench_case doc_gfm sh -c "cmark-gfm -e table -e strikethrough -e autolink -e tagfilter -e tasklist document.md > out/peer.html"
bench_case doc_plain sh -c "cmark-gfm document.md > out/peer.html"
bench_case subs_ours "$quorvanta" convert cues.srt --to vtt
bench_before subs_ours rm -f cues.vtt
bench_case subs_peer ffmpeg -v error -y -i cues.srt out/peer.vtt
bench_rounds
rm -f notes.html document.html cues.vtt

bench_header
bench_row "Markdown $(($(stat -c %s notes.md) / 1024)) KiB to HTML (cmark-gfm)" md_ours md_peer
[ -z "${BASELINE:-}" ] || bench_row "  baseline build" md_baseline md_peer
bench_row "  against its floor (cmark-gfm, flush, read-back, our start)" md_ours md_floor
bench_row "  start alone: quorvanta --version (cmark-gfm --version)" start_ours start_peer
bench_row "document $(($(stat -c %s document.md) / 1024)) KiB to HTML (cmark-gfm, GFM)" doc_ours doc_gfm
bench_row "  the same, cmark-gfm plain" doc_ours doc_plain
[ -z "${BASELINE:-}" ] || bench_row "  baseline build (GFM peer)" doc_baseline doc_gfm
bench_row "10,000-cue SRT to WebVTT (ffmpeg)" subs_ours subs_peer
