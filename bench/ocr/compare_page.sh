#!/bin/sh
# One page through recognize_page against bare tesseract on the same PNG,
# as interleaved repetitions in one run (ocr_bench), held to one processor
# so that both sides run single-threaded on the same core:
#   - recognize_page: page folder, page PNG, tesseract with the recognition
#     argv, TSV parse (the service probed before timing);
#   - `tesseract page.png stdout --oem 1 --psm 3 tsv`, and the same with
#     `--dpi 300`, which recognition passes (equal settings);
#   - the same with `--dpi 300` on a grey PNG of the same pixels, the plain
#     file a user often has. The bare runs above read the page as RGBA; the
#     ratio of the two --dpi 300 runs is what tesseract itself spends on an
#     RGBA page, which recognition spares it by writing this opaque grey
#     page as grey.
# Prints the median and range of the wall time, of the processor time (the
# process and its children, steadier on a loaded machine) and of the bench
# process's own processor time, and the ratios of the medians.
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
    name = b["run_name"].removesuffix("/real_time").removesuffix("/process_time")
    # wall seconds, processor seconds with tesseract, this process's own processor seconds
    runs.setdefault(name, []).append((b["real_time"] / 1000, b["cpu_s"], b["cpu_time"] / 1000))

def summary(values):
    return statistics.median(values), min(values), max(values)

print(f"one A4 page at 300 dpi, processor {sys.argv[2]}, {len(runs['BM_RecognizePage'])} interleaved runs each")
print(f"{'':34} {'wall s (median, range)':>24} {'processor s (median, range)':>28} {'own processor ms':>18}")
medians = {}
rgba, rgba_dpi, grey_dpi = ("BM_BareTesseract/dpi300:0/grey:0", "BM_BareTesseract/dpi300:1/grey:0",
                            "BM_BareTesseract/dpi300:1/grey:1")
for name in ("BM_RecognizePage", rgba, rgba_dpi, grey_dpi):
    wall = summary([r[0] for r in runs[name]])
    cpu = summary([r[1] for r in runs[name]])
    own = summary([r[2] * 1000 for r in runs[name]])
    medians[name] = (wall[0], cpu[0], own[0])
    print(f"{name.removeprefix('BM_'):34} {wall[0]:8.3f} ({wall[1]:.3f}-{wall[2]:.3f}) {cpu[0]:11.3f} ({cpu[1]:.3f}-{cpu[2]:.3f})"
          f" {own[0]:7.0f} ({own[1]:.0f}-{own[2]:.0f})")
ours = medians["BM_RecognizePage"]
for name, label in ((rgba, "bare tesseract"), (rgba_dpi, "bare tesseract --dpi 300"),
                    (grey_dpi, "bare tesseract --dpi 300 on the grey page")):
    peer = medians[name]
    print(f"recognize_page / {label}: wall {ours[0] / peer[0]:.3f}, processor {ours[1] / peer[1]:.3f}")
peer, plain = medians[rgba_dpi], medians[grey_dpi]
print(f"tesseract on the RGBA page / on the grey page: wall {peer[0] / plain[0]:.3f}, processor {peer[1] / plain[1]:.3f}")
# What recognition does in this process beyond starting and reading tesseract
# (page folder, page PNG, TSV parse), against tesseract's own time.
print(f"own work per page: {ours[2] - peer[2]:.0f} ms, {100 * (ours[2] - peer[2]) / 1000 / peer[1]:.1f} % of tesseract's time")
PY
