#!/usr/bin/env bash
# Detection of ~10000 generated files: our lenient intake and detection beside
# libmagic (`file --mime-type`) on the same files, warm cache, one run each.
# Prints the times and the ratio. Usage: compare_with_file.sh [build dir]
set -euo pipefail
build=${1:-build/release}
bench=$build/bin/format_detect_bench
[[ -x $bench ]] || { echo "build $bench first (cmake --build --preset release --target format_detect_bench)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" --corpus "$work/corpus" --files "${FILES:-10000}"
list=$work/corpus/files.list
count=$(wc -l < "$list")
# Warm the page cache for both sides.
file --mime-type -b -f "$list" > /dev/null

json=$work/ours.json
"$bench" --list "$list" --benchmark_repetitions=1 --benchmark_format=json --benchmark_out="$json" > /dev/null
read -r intake_ms sniff_ms < <(python3 - "$json" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
ms = lambda name: runs[name]["real_time"] * {"ms": 1, "us": 1e-3, "ns": 1e-6, "s": 1e3}[runs[name]["time_unit"]]
print(f'{ms("BM_LenientIntake"):.1f} {ms("BM_SniffInput"):.1f}')
PY
)

start=$(date +%s%N)
file --mime-type -b -f "$list" > /dev/null
end=$(date +%s%N)
file_ms=$(( (end - start) / 1000000 ))

echo "files:                     $count"
echo "intake (inspect_input):    ${intake_ms} ms"
echo "detection (sniff_input):   ${sniff_ms} ms"
echo "file --mime-type -f list:  ${file_ms} ms"
python3 -c "print(f'ratio file/intake: {${file_ms}/${intake_ms}:.1f}x, file/detection: {${file_ms}/${sniff_ms}:.1f}x')"
