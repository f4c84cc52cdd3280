#!/bin/sh
# One page through recognize_page against bare tesseract on the same PNG,
# as interleaved repetitions in one run (ocr_bench), held to one processor
# so that both sides run single-threaded on the same core:
#   - recognize_page: page folder, page PNG, tesseract with the recognition
#     argv, TSV parse (the service probed before timing);
#   - `tesseract page.png stdout --oem 1 --psm 3 tsv`, and the same with
#     `--dpi 300`, which recognition passes (equal settings).
# Prints the median and range of the wall time and of the processor time
# (the process and its children, steadier on a loaded machine) and the
# ratios of the medians.
#
#   bench/ocr/compare_page.sh [build folder] [repetitions] [processor]
#
# Build first: cmake --build --preset release --target ocr_bench
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
repetitions=${2:-15}
cpu=${3:-$(taskset -cp $$ | sed 's/.*: //; s/[-,].*//')}
out=$(mktemp)
trap 'rm -f "$out"' EXIT

taskset -c "$cpu" "$build/bin/ocr_bench" --benchmark_filter='RecognizePage|BareTesseract' \
  --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true --benchmark_min_time=0.1 \
  --benchmark_format=json >"$out" 2>/dev/null

python3 - "$out" "$cpu" <<'PY'
import json, statistics, sys

runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    if b.get("error_occurred"):
        sys.exit(f"{b['name']}: {b.get('error_message')}")
    name = b["run_name"].removesuffix("/real_time")
    runs.setdefault(name, []).append((b["real_time"] / 1000, b["cpu_s"]))

def summary(values):
    return statistics.median(values), min(values), max(values)

print(f"one A4 page at 300 dpi, processor {sys.argv[2]}, {len(runs['BM_RecognizePage'])} interleaved runs each")
print(f"{'':34} {'wall s (median, range)':>26} {'processor s (median, range)':>30}")
medians = {}
for name in ("BM_RecognizePage", "BM_BareTesseract/dpi300:0", "BM_BareTesseract/dpi300:1"):
    wall = summary([r[0] for r in runs[name]])
    cpu = summary([r[1] for r in runs[name]])
    medians[name] = (wall[0], cpu[0])
    print(f"{name:34} {wall[0]:8.3f} ({wall[1]:.3f}-{wall[2]:.3f}) {cpu[0]:12.3f} ({cpu[1]:.3f}-{cpu[2]:.3f})")
ours = medians["BM_RecognizePage"]
for name, label in (("BM_BareTesseract/dpi300:0", "bare tesseract"), ("BM_BareTesseract/dpi300:1", "bare tesseract --dpi 300")):
    peer = medians[name]
    print(f"recognize_page / {label}: wall {ours[0] / peer[0]:.3f}, processor {ours[1] / peer[1]:.3f}")
PY
