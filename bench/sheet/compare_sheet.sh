#!/bin/sh
# Sheet conversions through quorvanta, as a user runs them, side by side with
# gnumeric's ssconvert (and LibreOffice headless where it is installed) in
# one run, on a realistic 90,000 x 10 CSV (ids, names, cities, quantities,
# prices, ratios, ISO dates, zero-padded codes, flags, notes): the CSV to
# XLSX, and that XLSX to CSV. Our times include process start, intake, the
# conversion and the read-back verification before publication. Peak memory
# is the maximum resident set of the whole process (/usr/bin/time).
#
# 90,000 rows because 900,000 cells is what fits the default limits: the
# byte ceiling of the default 1 GiB allocation limit is 32 MiB, and the
# parts of a 100,000 x 10 XLSX decompress to about 34 MB.
#
# Then the phases of the same work in our code (sheet_phases: read, write,
# re-read verification), and reading the XLSX with openpyxl in read-only
# mode, for the reading comparison.
#
#   bench/sheet/compare_sheet.sh [build folder] [work folder]
#
# Build the release preset first:
#   cmake --preset release && cmake --build --preset release --target quorvanta sheet_phases
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
quorvanta=$(realpath "$build/bin/quorvanta")
phases=$(realpath "$build/bin/sheet_phases")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"

[ -f data.csv ] || /usr/bin/python3 "$root/bench/sheet/make_sheet.py" data.csv 89999
. "$root/bench/timing.sh"
seconds() { best_seconds_fresh 3 "$@"; }
ratio_peer() { ratio "$2" "$1"; }
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

rm -f data.xlsx
"$quorvanta" convert data.csv --to xlsx >/dev/null
cp data.xlsx book.xlsx

ours_to_xlsx=$(seconds data.xlsx "$quorvanta" convert data.csv --to xlsx)
peer_to_xlsx=$(seconds peer.xlsx ssconvert data.csv peer.xlsx)
ours_to_csv=$(seconds book.csv "$quorvanta" convert book.xlsx --to csv)
peer_to_csv=$(seconds peer.csv ssconvert book.xlsx peer.csv)
rm -f data.xlsx book.csv
mem_ours_xlsx=$(peak_kib "$quorvanta" convert data.csv --to xlsx)
mem_peer_xlsx=$(peak_kib ssconvert data.csv peer.xlsx)
mem_ours_csv=$(peak_kib "$quorvanta" convert book.xlsx --to csv)
mem_peer_csv=$(peak_kib ssconvert book.xlsx peer.csv)

printf '%-44s %9s %9s %9s %11s %11s\n' "work (90,000 x 10)" "ours (s)" "peer (s)" "peer/ours" "ours (MiB)" "peer (MiB)"
printf '%-44s %9s %9s %9s %11s %11s\n' "CSV to XLSX (ssconvert)" "$ours_to_xlsx" "$peer_to_xlsx" \
  "$(ratio_peer "$ours_to_xlsx" "$peer_to_xlsx")" $((mem_ours_xlsx / 1024)) $((mem_peer_xlsx / 1024))
printf '%-44s %9s %9s %9s %11s %11s\n' "XLSX to CSV (ssconvert)" "$ours_to_csv" "$peer_to_csv" \
  "$(ratio_peer "$ours_to_csv" "$peer_to_csv")" $((mem_ours_csv / 1024)) $((mem_peer_csv / 1024))

if command -v libreoffice >/dev/null 2>&1; then
  mkdir -p lo
  lo_to_xlsx=$(seconds lo/data.xlsx libreoffice --headless --convert-to xlsx --outdir lo data.csv)
  lo_to_csv=$(seconds lo/book.csv libreoffice --headless --convert-to csv --outdir lo book.xlsx)
  printf '%-44s %9s %9s %9s\n' "CSV to XLSX (LibreOffice)" "$ours_to_xlsx" "$lo_to_xlsx" "$(ratio_peer "$ours_to_xlsx" "$lo_to_xlsx")"
  printf '%-44s %9s %9s %9s\n' "XLSX to CSV (LibreOffice)" "$ours_to_csv" "$lo_to_csv" "$(ratio_peer "$ours_to_csv" "$lo_to_csv")"
else
  echo "LibreOffice: not installed, left out"
fi

echo
echo "our phases, CSV source:"
"$phases" data.csv 3
echo "our phases, XLSX source:"
"$phases" book.xlsx 3
openpyxl_read=$(best_seconds 3 /usr/bin/python3 -c "
import openpyxl
book = openpyxl.load_workbook('book.xlsx', read_only=True)
for sheet in book.worksheets:
    for row in sheet.iter_rows(values_only=True):
        pass")
echo "openpyxl read-only, reading book.xlsx: $openpyxl_read s (process included)"
