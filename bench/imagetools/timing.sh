# Sourced by the image-tool comparisons: timing of one case and its table row.
#
#   best CMD...       runs CMD $runs times (default 3) in a fresh out/, prints
#                     the best "seconds peak_KiB" of GNU time
#   row NAME OURS PEER PEER_TIMES
#                     prints one row: both times, peer/us, both peaks in MiB

best() {
  b=""
  i=0
  while [ "$i" -lt "${runs:-3}" ]; do
    i=$((i + 1))
    rm -rf out && mkdir out
    /usr/bin/time -f "%e %M" -o "$work/t" "$@" >/dev/null 2>"$work/err" || { echo "failed: $*" >&2; cat "$work/err" >&2; }
    if [ -z "$b" ] || [ "$(echo "$(cut -d' ' -f1 "$work/t") < $(echo "$b" | cut -d' ' -f1)" | bc)" = 1 ]; then
      b=$(cat "$work/t")
    fi
  done
  echo "$b"
}
ratio() { echo "scale=2; $1 / $2" | bc; }
row() {
  name=$1 peer=$3
  set -- $2 $4
  printf '%-34s %7s %7s %8s %9s %9s\n' "$name vs $peer" "$1" "$3" "$(ratio "$3" "$1")" "$(($2 / 1024))" "$(($4 / 1024))"
}
header() { printf '%-34s %7s %7s %8s %9s %9s\n' case ours_s peer_s peer/us ours_MiB peer_MiB; }
