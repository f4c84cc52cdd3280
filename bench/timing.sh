# Sourced by the comparison scripts in bench/: wall-clock timing of whole
# commands, side by side with their peers.
#
#   best_seconds RUNS CMD...          best wall time of RUNS runs; a failing
#                                     run stops the script
#   best_seconds_tolerant RUNS CMD... the same, failures ignored
#   best_seconds_fresh RUNS OUT CMD...  removes OUT before every run
#   best_time_memory RUNS OUT CMD...  "SECONDS KIB": the best wall time of RUNS
#                                     runs (OUT made empty before each) and
#                                     that run's peak resident memory (GNU
#                                     time's %M); a failed run is reported
#   ratio A B                         A / B with two decimals
#   summary                           numbers on stdin: "median (min-max)"
#   compare NAME OURS PEER            runs the functions OURS and PEER (each
#                                     printing seconds) in turn, $rounds
#                                     times (default 5); prints NAME, both
#                                     summaries and that of the per-round
#                                     ratios PEER / OURS
#   bench_workspace NAME [BIN [DIR]]   sets `ours` to BIN (default
#                                     $root/build/release/bin/NAME; it must
#                                     exist) and `work` to DIR (default a fresh
#                                     folder), then enters the folder
#
# The best run is the least disturbed by other work on the machine.

now() { date +%s.%N; }

timed_runs() {
  runs=$1 tolerant=$2 output=$3
  shift 3
  best=
  i=0
  while [ "$i" -lt "$runs" ]; do
    i=$((i + 1))
    [ -z "$output" ] || rm -rf "$output"
    start=$(now)
    if ! "$@" >/dev/null 2>&1 && [ "$tolerant" = no ]; then
      echo "failed: $*" >&2
      exit 1
    fi
    end=$(now)
    t=$(echo "$end - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

best_seconds() { runs=$1; shift; timed_runs "$runs" no "" "$@"; }
best_seconds_tolerant() { runs=$1; shift; timed_runs "$runs" yes "" "$@"; }
best_seconds_fresh() { runs=$1 output=$2; shift 2; timed_runs "$runs" no "$output" "$@"; }

ratio() { echo "scale=2; $1 / $2" | bc; }

best_time_memory() {
  runs=$1 output=$2
  shift 2
  best_run=
  i=0
  while [ "$i" -lt "$runs" ]; do
    i=$((i + 1))
    rm -rf "$output" && mkdir "$output"
    /usr/bin/time -f "%e %M" -o timed.txt "$@" >/dev/null 2>&1 || echo "failed: $*" >&2
    if [ -z "$best_run" ] || [ "$(echo "$(tail -n 1 timed.txt | cut -d' ' -f1) < ${best_run%% *}" | bc)" = 1 ]; then
      best_run=$(tail -n 1 timed.txt)
    fi
  done
  rm -f timed.txt
  echo "$best_run"
}

summary() {
  sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.2f (%.2f-%.2f)", m, v[1], v[NR] }'
}

compare() {
  : >times-ours; : >times-peer; : >ratios
  round=0
  while [ "$round" -lt "${rounds:-5}" ]; do
    round=$((round + 1))
    o=$($2)
    p=$($3)
    echo "$o" >>times-ours
    echo "$p" >>times-peer
    echo "$p / $o" | bc -l >>ratios
  done
  printf '%-40s %20s %20s  %s\n' "$1" "$(summary <times-ours)" "$(summary <times-peer)" "$(summary <ratios)"
  rm -f times-ours times-peer ratios
}

bench_workspace() {
  ours=${2:-$root/build/release/bin/$1}
  work=${3:-$(mktemp -d)}
  work=$(mkdir -p "$work" && cd "$work" && pwd)
  [ -x "$ours" ] || { echo "missing $ours (build the release preset)" >&2; exit 1; }
  ours=$(realpath "$ours")
  cd "$work"
}
