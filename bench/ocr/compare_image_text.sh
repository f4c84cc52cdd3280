#!/bin/sh
# Images to text through quorvanta, as a user runs it, side by side with bare
# tesseract on the same 20 drawn pages (1700 × 1100 pixels, ten lines of
# DejaVu Sans each, grey PNGs) in one run, as interleaved repetitions
# (median and range). tesseract runs with one OpenMP thread, as quorvanta
# runs it.
#   - one `quorvanta convert` of all 20 pages against a loop of
#     `tesseract page.png stdout --oem 1 --psm 3`, both held to one processor
#     (taskset), so that the ratio is what quorvanta adds around tesseract
#     (the goal is at most 1.1×);
#   - the same loop at quorvanta's settings: the recognition command line
#     (--dpi 300, -l eng, the TSV table) on the grey pages, which quorvanta
#     hands tesseract as grey PNGs again (the engine decodes every image to
#     RGBA; an opaque grey page is written grey): how much of the difference
#     is tesseract's own, and how much is quorvanta's (probe, decode, page
#     PNG, TSV parse, read-back);
#   - a loop of `quorvanta convert page.png --to txt`, one process per page,
#     each paying its own probe (model copy and SHA-256 of the fourteen
#     models, version check), against the loop, on one processor too;
#   - without the processor restriction: quorvanta's worker pool (four
#     workers) against four tesseract processes at a time (xargs -P 4);
#   - the processor time (user + system, children included) of one convert
#     against the loop: the work added whatever the scheduling.
#
#   bench/ocr/compare_image_text.sh [build folder] [work folder] [repetitions] [processor]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
quorvanta=$(realpath "$build/bin/quorvanta")
tesseract=/usr/bin/tesseract
tessdata=/usr/share/tesseract-ocr/5/tessdata
work=${2:-$(mktemp -d)}
repetitions=${3:-3}
# Read before the page loop below replaces the positional parameters.
cpu=${4:-$(taskset -cp $$ | sed 's/.*: //; s/[-,].*//')}
mkdir -p "$work/pages"
cd "$work"

words="invoice payment reference account delivery address customer order number total amount due date signed received"
i=1
while [ "$i" -le 20 ]; do
  page=$(printf 'pages/page%02d.png' "$i")
  if [ ! -f "$page" ]; then
    set -- -size 1700x1100 xc:white -density 300 -font DejaVu-Sans -pointsize 11 -fill black
    line=1
    while [ "$line" -le 10 ]; do
      text=$(echo "$words" | tr ' ' '\n' | awk -v s="$((i * 7 + line))" 'BEGIN { srand(s) } { w[NR] = $0 }
        END { for (k = 0; k < 8; k++) printf "%s ", w[int(rand() * NR) + 1]; printf "%d", s }')
      set -- "$@" -annotate "+100+$((60 + line * 95))" "$text"
      line=$((line + 1))
    done
    convert "$@" "$page"
  fi
  i=$((i + 1))
done

. "$root/bench/timing.sh"

one_cpu() { taskset -c "$cpu" "$@"; }

ours_batch_one_cpu() { one_cpu "$quorvanta" convert pages/*.png --to txt >/dev/null || return 1; rm -f pages/*.txt; }
ours_loop_one_cpu() {
  for page in pages/*.png; do one_cpu "$quorvanta" convert "$page" --to txt >/dev/null || return 1; done
  rm -f pages/*.txt
}
declare_peer_loop() {
  echo "for page in pages/*.png; do OMP_THREAD_LIMIT=1 TESSDATA_PREFIX=$tessdata $tesseract \$page stdout --oem 1 --psm 3 >/dev/null 2>&1 || exit 1; done"
}
peer_loop_one_cpu() { one_cpu sh -c "$(declare_peer_loop)"; }
peer_settings_loop_one_cpu() {
  one_cpu sh -c "for page in pages/*.png; do env -i OMP_THREAD_LIMIT=1 PATH=/usr/bin:/bin $tesseract \$page stdout \
    --tessdata-dir $tessdata -l eng --oem 1 --psm 3 --dpi 300 -c tessedit_create_tsv=1 tsv >/dev/null 2>&1 || exit 1; done"
}
ours_batch() { "$quorvanta" convert pages/*.png --to txt >/dev/null || return 1; rm -f pages/*.txt; }
peer_parallel() {
  ls pages/*.png | OMP_THREAD_LIMIT=1 TESSDATA_PREFIX=$tessdata xargs -P 4 -I{} "$tesseract" {} stdout --oem 1 --psm 3 \
    >/dev/null 2>&1
}

# Same words either way (a sanity check, not timed).
"$quorvanta" convert pages/page01.png --to txt >/dev/null
ours_words=$(tr -s ' \n' '\n\n' < pages/page01.txt | grep -c .)
peer_words=$(OMP_THREAD_LIMIT=1 TESSDATA_PREFIX=$tessdata "$tesseract" pages/page01.png stdout --oem 1 --psm 3 2>/dev/null |
  tr -s ' \n' '\n\n' | grep -c .)
rm -f pages/*.txt
[ "$ours_words" = "$peer_words" ] || { echo "word counts differ: $ours_words / $peer_words" >&2; exit 1; }

# Interleaved: every variant once per round; the times of each go to a file.
variants="ours_batch_one_cpu peer_loop_one_cpu peer_settings_loop_one_cpu ours_loop_one_cpu ours_batch peer_parallel"
rm -f times.*
round=0
while [ "$round" -lt "$repetitions" ]; do
  round=$((round + 1))
  for variant in $variants; do
    start=$(date +%s.%N)
    "$variant" || { echo "failed: $variant" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$end - $start" | bc >>"times.$variant"
  done
done
# Median and range of a variant's times: "median min max".
stats() { sort -n "times.$1" | awk '{ t[NR] = $1 } END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2;
  printf "%.2f %.2f %.2f\n", m, t[1], t[NR] }'; }
median() { stats "$1" | cut -d' ' -f1; }
shown() { stats "$1" | awk '{ printf "%s (%s-%s)", $1, $2, $3 }'; }

# User plus system seconds of a command and its children.
cpu_seconds() {
  /usr/bin/time -f '%U %S' -o cpu.txt "$@" >/dev/null 2>&1 || return 1
  awk '{ print $1 + $2 }' cpu.txt
}
ours_cpu=$(cpu_seconds sh -c "'$quorvanta' convert pages/*.png --to txt"); rm -f pages/*.txt
peer_cpu=$(cpu_seconds sh -c "$(declare_peer_loop)")

echo "20 pages, processor $cpu for the one-processor rows, $repetitions interleaved rounds (median and range)"
row() { printf '%-58s %20s %20s %9s\n' "$1" "$2" "$3" "$4"; }
row "work (20 pages)" "ours (s)" "peer (s)" "ours/peer"
row "one convert vs tesseract loop, one CPU" "$(shown ours_batch_one_cpu)" "$(shown peer_loop_one_cpu)" \
  "$(ratio "$(median ours_batch_one_cpu)" "$(median peer_loop_one_cpu)")"
row "tesseract loop at our settings vs tesseract loop, one CPU" "$(shown peer_settings_loop_one_cpu)" \
  "$(shown peer_loop_one_cpu)" "$(ratio "$(median peer_settings_loop_one_cpu)" "$(median peer_loop_one_cpu)")"
row "one convert vs tesseract loop at our settings, one CPU" "$(shown ours_batch_one_cpu)" \
  "$(shown peer_settings_loop_one_cpu)" "$(ratio "$(median ours_batch_one_cpu)" "$(median peer_settings_loop_one_cpu)")"
row "one convert per page vs tesseract loop, one CPU" "$(shown ours_loop_one_cpu)" "$(shown peer_loop_one_cpu)" \
  "$(ratio "$(median ours_loop_one_cpu)" "$(median peer_loop_one_cpu)")"
row "one convert (4 workers) vs 4 tesseracts at a time" "$(shown ours_batch)" "$(shown peer_parallel)" \
  "$(ratio "$(median ours_batch)" "$(median peer_parallel)")"
row "processor time: one convert vs tesseract loop" "$ours_cpu" "$peer_cpu" "$(ratio "$ours_cpu" "$peer_cpu")"
