#!/bin/sh
# Images to text through quorvanta, as a user runs it, side by side with bare
# tesseract on the same 20 drawn pages (1700 × 1100 pixels, ten lines of
# DejaVu Sans each) in one run. tesseract runs at the settings quorvanta
# gives it: --oem 1 --psm 3, one OpenMP thread, Debian's model folder.
#   - one `quorvanta convert` of all 20 pages against a loop of
#     `tesseract page.png stdout --oem 1 --psm 3`, both held to one CPU
#     (taskset), so that the ratio is what quorvanta adds around tesseract:
#     the one probe, the preview decode, the page PNG, the TSV parse and the
#     read-back (the goal is at most 1.1×);
#   - the same without the CPU restriction: quorvanta's worker pool (four
#     workers) against the loop, and against four tesseract processes at a
#     time (xargs -P 4);
#   - a loop of `quorvanta convert page.png --to txt`, one process per page,
#     each paying its own probe (model copy and SHA-256 of the fourteen
#     models, version check), against the loop;
#   - the processor time (user + system, children included) of one convert
#     against the loop: the work added whatever the scheduling.
#
#   bench/ocr/compare_image_text.sh [build folder] [work folder]
#
# Build the release preset first: cmake --preset release && cmake --build --preset release --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
quorvanta=$(realpath "$build/bin/quorvanta")
tesseract=/usr/bin/tesseract
tessdata=/usr/share/tesseract-ocr/5/tessdata
work=${2:-$(mktemp -d)}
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

ours_loop() {
  for page in pages/*.png; do "$quorvanta" convert "$page" --to txt >/dev/null || return 1; done
  rm -f pages/*.txt
}
ours_batch() {
  "$quorvanta" convert pages/*.png --to txt >/dev/null || return 1
  rm -f pages/*.txt
}
peer_loop() {
  for page in pages/*.png; do
    OMP_THREAD_LIMIT=1 TESSDATA_PREFIX=$tessdata "$tesseract" "$page" stdout --oem 1 --psm 3 >/dev/null 2>&1 || return 1
  done
}
peer_parallel() {
  ls pages/*.png | OMP_THREAD_LIMIT=1 TESSDATA_PREFIX=$tessdata xargs -P 4 -I{} "$tesseract" {} stdout --oem 1 --psm 3 \
    >/dev/null 2>&1
}
cpu=$(taskset -cp $$ | sed 's/.*: //; s/[-,].*//')
ours_batch_one_cpu() { taskset -c "$cpu" "$quorvanta" convert pages/*.png --to txt >/dev/null || return 1; rm -f pages/*.txt; }
peer_loop_one_cpu() { taskset -c "$cpu" sh -c "$(declare_peer_loop)"; }
declare_peer_loop() {
  echo "for page in pages/*.png; do OMP_THREAD_LIMIT=1 TESSDATA_PREFIX=$tessdata $tesseract \$page stdout --oem 1 --psm 3 >/dev/null 2>&1 || exit 1; done"
}

# Same words either way (a sanity check, not timed).
"$quorvanta" convert pages/page01.png --to txt >/dev/null
ours_words=$(tr -s ' \n' '\n\n' < pages/page01.txt | grep -c .)
peer_words=$(OMP_THREAD_LIMIT=1 TESSDATA_PREFIX=$tessdata "$tesseract" pages/page01.png stdout --oem 1 --psm 3 2>/dev/null |
  tr -s ' \n' '\n\n' | grep -c .)
rm -f pages/*.txt
[ "$ours_words" = "$peer_words" ] || { echo "word counts differ: $ours_words / $peer_words" >&2; exit 1; }

peer_one=$(best_seconds 3 peer_loop_one_cpu)
batch_one=$(best_seconds 3 ours_batch_one_cpu)
peer=$(best_seconds 3 peer_loop)
peer_par=$(best_seconds 3 peer_parallel)
batch=$(best_seconds 3 ours_batch)
loop=$(best_seconds 3 ours_loop)

# User plus system seconds of a command and its children.
cpu_seconds() {
  /usr/bin/time -f '%U %S' -o cpu.txt "$@" >/dev/null 2>&1 || return 1
  awk '{ print $1 + $2 }' cpu.txt
}
ours_cpu=$(cpu_seconds sh -c "'$quorvanta' convert pages/*.png --to txt"); rm -f pages/*.txt
peer_cpu=$(cpu_seconds sh -c "$(declare_peer_loop)")

row() { printf '%-62s %9s %9s %9s\n' "$1" "$2" "$3" "$4"; }
row "work (20 pages)" "ours (s)" "peer (s)" "ours/peer"
row "one convert vs tesseract loop, one CPU" "$batch_one" "$peer_one" "$(ratio "$batch_one" "$peer_one")"
row "one convert (4 workers) vs tesseract loop" "$batch" "$peer" "$(ratio "$batch" "$peer")"
row "one convert (4 workers) vs 4 tesseracts at a time" "$batch" "$peer_par" "$(ratio "$batch" "$peer_par")"
row "one convert per page vs tesseract loop" "$loop" "$peer" "$(ratio "$loop" "$peer")"
row "processor time: one convert vs tesseract loop" "$ours_cpu" "$peer_cpu" "$(ratio "$ours_cpu" "$peer_cpu")"
