# Sourced by the PDF comparison scripts, after bench/timing.sh:
#
#   memory_run NAME CMD...   runs CMD once into a fresh out/ folder; prints its
#                            wall seconds and appends its peak resident memory
#                            (KiB, GNU time's %M) to the file memory-NAME
#   memory_line OURS PEER    "  peak memory KiB: ours <summary>, peer <summary>"
#                            of the files memory-OURS and memory-PEER, which
#                            it then removes
memory_run() {
  name=$1
  shift
  rm -rf out && mkdir out
  /usr/bin/time -f "%e %M" -o timed.txt "$@" >/dev/null 2>&1 || echo "failed: $*" >&2
  tail -n 1 timed.txt | cut -d' ' -f2 >>"memory-$name"
  tail -n 1 timed.txt | cut -d' ' -f1
  rm -f timed.txt
}

memory_line() {
  echo "  peak memory KiB: ours $(summary <"memory-$1"), peer $(summary <"memory-$2")"
  rm -f "memory-$1" "memory-$2"
}
