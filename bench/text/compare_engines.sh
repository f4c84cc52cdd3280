#!/bin/sh
# The text engines through quorvanta, as a user runs them, side by side with
# the tool a user would otherwise pick, in one run; each peer's time as a
# ratio to ours (above 1: we are faster). Our times include process start,
# intake, the conversion and the read-back validation before publication.
#   - about 8 MiB of Markdown in long paragraphs (the read cap and the
#     10,000-element limit of a text job at the default limits) to HTML,
#     against the cmark-gfm command-line tool, medians of interleaved rounds
#     with both peak memories;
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
build=${1:-$root/build/release}
quorvanta=$(realpath "$build/bin/quorvanta")
generator=$(realpath "$build/bin/textconv_bench")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"

# Prose paragraphs joined eight at a time, up to just under the 8 MiB read cap.
if [ ! -f notes.md ]; then
  "$generator" generate-prose prose.txt >/dev/null
  cat prose.txt prose.txt | awk 'BEGIN { RS = ""; total = 0 }
    { gsub(/\n/, " "); line = (n % 8 == 0 ? "" : line " ") $0; n++
      if (n % 8 == 0) { if (total + length(line) > 8300000) exit; print line "\n"; total += length(line) + 2 } }' > notes.md
fi
[ -f cues.srt ] || "$generator" generate-srt cues.srt >/dev/null

. "$root/bench/timing.sh"
seconds() { best_seconds_fresh 5 "$@"; }
# ratio here is peer time over ours: the arguments come as (ours, peer).
ratio_peer() { ratio "$2" "$1"; }

if [ -n "${DOCUMENT:-}" ]; then
  cp "$DOCUMENT" document.md
else
  for _ in 1 2 3 4 5 6 7 8; do cat "$root/README.md"; done > document.md
fi

# Markdown: medians of $rounds interleaved rounds (default 5), each run's
# wall time and peak memory; BASELINE=<another quorvanta> times that build
# in the same rounds.
# "SECONDS KIB": the wall time to the nanosecond (GNU time's %e has two
# decimals, too few for the smaller document) and GNU time's peak memory.
timed() {
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o timed.txt "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(echo "scale=4; ($end - $start) / 1000000000" | bc) $(tail -n 1 timed.txt)"
}
: >md-ours; : >md-peer; : >md-baseline; : >doc-ours; : >doc-gfm; : >doc-plain; : >doc-baseline
round=0
while [ "$round" -lt "${rounds:-5}" ]; do
  round=$((round + 1))
  rm -f notes.html; timed "$quorvanta" run convert.md.html notes.md >>md-ours
  if [ -n "${BASELINE:-}" ]; then rm -f notes.html; timed "$(realpath "$BASELINE")" run convert.md.html notes.md >>md-baseline; fi
  rm -f peer.html; timed sh -c "cmark-gfm notes.md > peer.html" >>md-peer
  rm -f document.html; timed "$quorvanta" run convert.md.html document.md >>doc-ours
  if [ -n "${BASELINE:-}" ]; then rm -f document.html; timed "$(realpath "$BASELINE")" run convert.md.html document.md >>doc-baseline; fi
  rm -f peer.html; timed sh -c "cmark-gfm -e table -e strikethrough -e autolink -e tagfilter -e tasklist document.md > peer.html" >>doc-gfm
  rm -f peer.html; timed sh -c "cmark-gfm document.md > peer.html" >>doc-plain
done
median() {
  cut -d' ' -f"$2" "$1" | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.3f\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
mib() { echo "$(median "$1" 2) / 1024" | bc; }
ours_md=$(median md-ours 1)
peer_md=$(median md-peer 1)

ours_subs=$(seconds cues.vtt "$quorvanta" convert cues.srt --to vtt)
peer_subs=$(seconds peer.vtt ffmpeg -v error -y -i cues.srt peer.vtt)

md_kib=$(($(stat -c %s notes.md) / 1024))
printf '%-42s %10s %10s %8s\n' "work" "ours (s)" "peer (s)" "peer/ours"
printf '%-42s %10s %10s %8s\n' "Markdown $md_kib KiB to HTML (cmark-gfm)" "$ours_md" "$peer_md" "$(ratio_peer "$ours_md" "$peer_md")"
[ ! -s md-baseline ] || printf '%-42s %10s %10s %8s\n' "  baseline build" "$(median md-baseline 1)" "$peer_md" \
  "$(ratio_peer "$(median md-baseline 1)" "$peer_md")"
echo "  peak memory: ours $(mib md-ours) MiB, cmark-gfm $(mib md-peer) MiB$([ ! -s md-baseline ] || echo ", baseline $(mib md-baseline) MiB")"
doc_kib=$(($(stat -c %s document.md) / 1024))
ours_doc=$(median doc-ours 1)
printf '%-42s %10s %10s %8s\n' "document $doc_kib KiB to HTML (cmark-gfm, GFM)" "$ours_doc" "$(median doc-gfm 1)" "$(ratio_peer "$ours_doc" "$(median doc-gfm 1)")"
printf '%-42s %10s %10s %8s\n' "  the same, cmark-gfm plain" "$ours_doc" "$(median doc-plain 1)" "$(ratio_peer "$ours_doc" "$(median doc-plain 1)")"
[ ! -s doc-baseline ] || printf '%-42s %10s %10s %8s\n' "  baseline build (GFM peer)" "$(median doc-baseline 1)" "$(median doc-gfm 1)" \
  "$(ratio_peer "$(median doc-baseline 1)" "$(median doc-gfm 1)")"
echo "  peak memory: ours $(mib doc-ours) MiB, cmark-gfm $(mib doc-gfm) MiB$([ ! -s doc-baseline ] || echo ", baseline $(mib doc-baseline) MiB")"
printf '%-42s %10s %10s %8s\n' "10,000-cue SRT to WebVTT (ffmpeg)" "$ours_subs" "$peer_subs" "$(ratio_peer "$ours_subs" "$peer_subs")"
