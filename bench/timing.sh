# Sourced by the comparison scripts in bench/: wall-clock timing of whole
# commands, side by side with their peers.
#
#   best_seconds RUNS CMD...          best wall time of RUNS runs; a failing
#                                     run stops the script
#   best_seconds_tolerant RUNS CMD... the same, failures ignored
#   best_seconds_fresh RUNS OUT CMD...  removes OUT before every run
#   ratio A B                         A / B with two decimals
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
