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
#   bench_pdfium_workspace [BUILD [DIR]] sets `build` (default
#                                     $root/build/release), `quorvanta` (its
#                                     command-line tool) and `work` (DIR, default
#                                     a fresh folder), enters the folder and
#                                     points QUORVANTA_PDFIUM at the build's
#                                     libpdfium.so
#
# The interleaved table every comparison prints:
#   bench_case NAME CMD...            registers a case: CMD (a program and its
#                                     arguments; `sh -c '...'` for a pipeline)
#                                     runs once a round in a fresh out/ folder,
#                                     timed by GNU time (wall seconds and peak
#                                     KiB)
#   bench_reported NAME CMD...        registers a case whose command measures
#                                     itself: the last line it prints is its
#                                     time in seconds (an in-process bench);
#                                     its peak is that of the whole process
#   bench_before NAME CMD...          an untimed command run before each run
#                                     of case NAME (a fresh copy of its input)
#   bench_rounds [NAME...]            runs every registered case (or the ones
#                                     named) once a round, $rounds rounds
#                                     (default 5), in the order registered, so
#                                     a load on the machine falls on every case
#                                     alike; a failing run is reported and left
#                                     out
#   bench_header                      the table's column line
#   bench_row LABEL OURS PEER         one row: both cases' medians (min-max),
#                                     the median (min-max) of the per-round
#                                     ratios PEER / OURS (above 1: ours is
#                                     faster) and both median peaks in MiB;
#                                     PEER `-` for work no peer does
#   bench_median NAME                 a case's median seconds
#   bench_reset                       forgets every case and its times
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

bench_pdfium_workspace() {
  build=${1:-$root/build/release}
  [ -x "$build/bin/quorvanta" ] || { echo "missing $build/bin/quorvanta (build the release preset)" >&2; exit 1; }
  quorvanta=$(realpath "$build/bin/quorvanta")
  QUORVANTA_PDFIUM=$(realpath "$build/bin/libpdfium.so")
  export QUORVANTA_PDFIUM
  work=${2:-$(mktemp -d)}
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
  cd "$work"
}

bench_cases=
bench_data=

bench_reset() {
  [ -z "$bench_data" ] || rm -rf "$bench_data"
  bench_data=$(mktemp -d "${TMPDIR:-/tmp}/qv-bench-times.XXXXXX")
  bench_cases=
}

# Each argument is stored on a line of its own: a line break in one would
# split it.
bench_one_line() {
  for arg in "$@"; do
    case $arg in *'
'*) echo "bench: an argument of a case holds a line break: $arg" >&2; exit 1 ;; esac
  done
}

bench_case() {
  [ -n "$bench_data" ] || bench_reset
  bench_one_line "$@"
  name=$1
  shift
  bench_cases="$bench_cases $name"
  printf '%s\n' "$@" >"$bench_data/$name.cmd"
  : >"$bench_data/$name.t"
  rm -f "$bench_data/$name.reported" "$bench_data/$name.before"
}

bench_before() {
  bench_one_line "$@"
  name=$1
  shift
  printf '%s\n' "$@" >"$bench_data/$name.before"
}

bench_reported() {
  bench_case "$@"
  : >"$bench_data/$1.reported"
}

# bench_stored FILE [PREFIX...]: runs the command stored in FILE (one
# argument a line) as it was given, behind PREFIX (a timer).
bench_stored() {
  cmd_file=$1
  shift
  while IFS= read -r arg; do set -- "$@" "$arg"; done <"$cmd_file"
  "$@"
}

# Runs a registered case's command once under GNU time, after its untimed
# preparation.
bench_timed() {
  if [ -e "$bench_data/$1.before" ]; then
    bench_stored "$bench_data/$1.before" >/dev/null 2>"$bench_data/err" || return 1
  fi
  bench_stored "$bench_data/$1.cmd" /usr/bin/time -f "%e %M" -o "$bench_data/last" >"$bench_data/said" 2>"$bench_data/err"
}

bench_rounds() {
  chosen=${*:-$bench_cases}
  round=0
  while [ "$round" -lt "${rounds:-5}" ]; do
    round=$((round + 1))
    for name in $chosen; do
      rm -rf out && mkdir out
      if bench_timed "$name"; then
        set -- $(tail -n 1 "$bench_data/last")
        [ ! -e "$bench_data/$name.reported" ] || set -- "$(tail -n 1 "$bench_data/said")" "$2"
        echo "$round $1 $2" >>"$bench_data/$name.t"
      else
        echo "failed: $name (round $round)" >&2
        tail -n 5 "$bench_data/err" >&2
      fi
    done
  done
  rm -rf out
}

bench_column() { awk -v c="$2" '{ print $c }' "$bench_data/$1.t"; }
# "median (min-max)" of a case's column, or "failed" when no run succeeded.
bench_summary() { if [ -s "$bench_data/$1.t" ]; then bench_column "$1" 2 | summary; else echo failed; fi; }
bench_median() { bench_column "$1" 2 | sort -g | awk '{ v[NR] = $1 } END { if (NR) print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
bench_peak_mib() { bench_column "$1" 3 | sort -g | awk '{ v[NR] = $1 } END { if (NR) printf "%d", v[int((NR + 1) / 2)] / 1024 }'; }

bench_header() {
  printf '%-44s %-18s %-18s %-18s %8s %8s\n' case "ours s" "peer s" "peer/ours" ours_MiB peer_MiB
}

bench_row() {
  if [ "$3" = - ]; then
    printf '%-44s %-18s %-18s %-18s %8s %8s\n' "$1" "$(bench_summary "$2")" - - "$(bench_peak_mib "$2")" -
    return
  fi
  ratios=$(awk 'NR == FNR { o[$1] = $2; next } ($1 in o) && o[$1] > 0 { print $2 / o[$1] }' \
    "$bench_data/$2.t" "$bench_data/$3.t")
  [ -z "$ratios" ] || ratios=$(echo "$ratios" | summary)
  [ -n "$ratios" ] && [ -s "$bench_data/$2.t" ] && [ -s "$bench_data/$3.t" ] || ratios=-
  printf '%-44s %-18s %-18s %-18s %8s %8s\n' "$1" "$(bench_summary "$2")" "$(bench_summary "$3")" "$ratios" \
    "$(bench_peak_mib "$2")" "$(bench_peak_mib "$3")"
}
