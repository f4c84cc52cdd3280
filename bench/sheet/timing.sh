# Timing helpers of the sheet benches, sourced by them: interleaved runs
# appended to times.NAME files, their medians and ranges, peer/ours ratios
# and peak resident sets.
now() { date +%s.%N; }
# task NAME OUTPUT CMD...: one timed run appended to times.NAME (OUTPUT is
# removed first); a failing run stops the script.
task() {
  name=$1 output=$2
  shift 2
  [ -z "$output" ] || rm -rf "$output"
  start=$(now)
  if ! "$@" >/dev/null 2>&1; then
    echo "failed: $*" >&2
    exit 1
  fi
  end=$(now)
  echo "$end - $start" | bc >>"times.$name"
}
# "median (min-max)" of times.NAME.
stats() {
  sort -n "times.$1" | awk '{ t[NR] = $1 } END {
    m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
    printf "%.2f (%.2f-%.2f)", m, t[1], t[NR] }'
}
median() { sort -n "times.$1" | awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }
ratio() { echo "scale=2; $(median "$2") / $(median "$1")" | bc; }
peak_mib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%d", $1 / 1024 }'; }
