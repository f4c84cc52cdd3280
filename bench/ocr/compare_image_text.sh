#!/bin/sh
# Images to text through quorvanta, as a user runs it, side by side with bare
# tesseract on the same 20 drawn pages (1700 × 1100 pixels, ten lines of
# DejaVu Sans each, grey PNGs) in one run, as interleaved repetitions
# (bench/timing.sh: median and range, ratio peer/ours). tesseract runs with one OpenMP thread, as quorvanta
# runs it.
#   - one `quorvanta convert` of all 20 pages against a loop of
#     `tesseract page.png stdout --oem 1 --psm 3`, both held to one processor
#     (taskset), so that the ratio is what quorvanta adds around tesseract
#     (the goal is peer/ours at least 0.91: ours at most 1.1×);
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
. "$root/bench/timing.sh"
tesseract=/usr/bin/tesseract
tessdata=/usr/share/tesseract-ocr/5/tessdata
repetitions=${3:-3}
# Read before the page loop below replaces the positional parameters.
cpu=${4:-$(taskset -cp $$ | sed 's/.*: //; s/[-,].*//')}
bench_workspace quorvanta "${1:+$1/bin/quorvanta}" "${2:-}"
quorvanta=$ours
mkdir -p pages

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

# Same words either way (a sanity check, not timed).
"$quorvanta" convert pages/page01.png --to txt >/dev/null
ours_words=$(tr -s ' \n' '\n\n' < pages/page01.txt | grep -c .)
peer_words=$(OMP_THREAD_LIMIT=1 TESSDATA_PREFIX=$tessdata "$tesseract" pages/page01.png stdout --oem 1 --psm 3 2>/dev/null |
  tr -s ' \n' '\n\n' | grep -c .)
rm -f pages/*.txt
[ "$ours_words" = "$peer_words" ] || { echo "word counts differ: $ours_words / $peer_words" >&2; exit 1; }

# Interleaved (bench/timing.sh): every variant once per round.
one_cpu="taskset -c $cpu"
peer_loop="for page in pages/*.png; do OMP_THREAD_LIMIT=1 TESSDATA_PREFIX=$tessdata $tesseract \$page stdout --oem 1 --psm 3 >/dev/null 2>&1 || exit 1; done"
bench_case ours_batch_one_cpu sh -c "$one_cpu '$quorvanta' convert pages/*.png --to txt"
bench_case peer_loop_one_cpu $one_cpu sh -c "$peer_loop"
bench_case peer_settings_loop_one_cpu $one_cpu sh -c "for page in pages/*.png; do env -i OMP_THREAD_LIMIT=1 \
  PATH=/usr/bin:/bin $tesseract \$page stdout --tessdata-dir $tessdata -l eng --oem 1 --psm 3 --dpi 300 \
  -c tessedit_create_tsv=1 tsv >/dev/null 2>&1 || exit 1; done"
bench_case ours_loop_one_cpu sh -c "for page in pages/*.png; do $one_cpu '$quorvanta' convert \$page --to txt || exit 1; done"
bench_case ours_batch sh -c "'$quorvanta' convert pages/*.png --to txt"
bench_case peer_parallel sh -c "ls pages/*.png | OMP_THREAD_LIMIT=1 TESSDATA_PREFIX=$tessdata xargs -P 4 -I{} '$tesseract' {} \
  stdout --oem 1 --psm 3 >/dev/null 2>&1"
for variant in ours_batch_one_cpu ours_loop_one_cpu ours_batch; do bench_before "$variant" sh -c 'rm -f pages/*.txt'; done
rounds=$repetitions
bench_rounds
rm -f pages/*.txt

# User plus system seconds of a command and its children.
cpu_seconds() {
  /usr/bin/time -f '%U %S' -o cpu.txt "$@" >/dev/null 2>&1 || return 1
  awk '{ print $1 + $2 }' cpu.txt
}
ours_cpu=$(cpu_seconds sh -c "'$quorvanta' convert pages/*.png --to txt"); rm -f pages/*.txt
peer_cpu=$(cpu_seconds sh -c "$peer_loop")

echo "20 pages, processor $cpu for the one-processor rows, $repetitions interleaved rounds (median and range)"
bench_header
bench_row "one convert vs tesseract loop, one CPU" ours_batch_one_cpu peer_loop_one_cpu
bench_row "tesseract loop at our settings vs tesseract loop, one CPU" peer_settings_loop_one_cpu peer_loop_one_cpu
bench_row "one convert vs tesseract loop at our settings, one CPU" ours_batch_one_cpu peer_settings_loop_one_cpu
bench_row "one convert per page vs tesseract loop, one CPU" ours_loop_one_cpu peer_loop_one_cpu
bench_row "one convert (4 workers) vs 4 tesseracts at a time" ours_batch peer_parallel
printf '%-44s ours %s s, peer %s s, peer/ours %s\n' "processor time: one convert vs tesseract loop" "$ours_cpu" "$peer_cpu" \
  "$(ratio "$peer_cpu" "$ours_cpu")"
