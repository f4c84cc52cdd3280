#!/bin/sh
# The text engines through quorvanta, as a user runs them, side by side with
# the tool a user would otherwise pick, in one run; each peer's time as a
# ratio to ours (above 1: we are faster). Our times include process start,
# intake, the conversion and the read-back validation before publication.
#   - about 8 MiB of Markdown in long paragraphs (the read cap and the
#     10,000-element limit of a text job at the default limits) to HTML,
#     against the cmark-gfm command-line tool;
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

now() { date +%s.%N; }

# seconds <output to remove> <command...>: the best wall time of five runs
# (the machine may be busy with other work; the best run is the least disturbed).
seconds() {
  output=$1
  shift
  best=
  for _ in 1 2 3 4 5; do
    rm -f "$output"
    start=$(now)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(now)
    t=$(echo "$end - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

ratio() { echo "scale=2; $2 / $1" | bc; }

ours_md=$(seconds notes.html "$quorvanta" run convert.md.html notes.md)
peer_md=$(seconds peer.html sh -c "cmark-gfm notes.md > peer.html")

ours_subs=$(seconds cues.vtt "$quorvanta" convert cues.srt --to vtt)
peer_subs=$(seconds peer.vtt ffmpeg -v error -y -i cues.srt peer.vtt)

md_kib=$(($(stat -c %s notes.md) / 1024))
printf '%-42s %10s %10s %8s\n' "work" "ours (s)" "peer (s)" "peer/ours"
printf '%-42s %10s %10s %8s\n' "Markdown $md_kib KiB to HTML (cmark-gfm)" "$ours_md" "$peer_md" "$(ratio "$ours_md" "$peer_md")"
printf '%-42s %10s %10s %8s\n' "10,000-cue SRT to WebVTT (ffmpeg)" "$ours_subs" "$peer_subs" "$(ratio "$ours_subs" "$peer_subs")"
