#!/bin/sh
# Spreadsheet reading and conversion, side by side with the peers in one run,
# on a realistic 100,000 x 10 CSV (a header and 99,999 records of ids, names,
# cities, quantities, prices, ratios, ISO dates, zero-padded codes, flags and
# notes) and the XLSX we write from it.
#
# Conversions through quorvanta, as a user runs them (process start, intake,
# the conversion and the read-back verification before publication), against
# gnumeric's ssconvert and LibreOffice headless at equal settings (UTF-8,
# comma, double quote):
#   CSV to XLSX, and that XLSX to CSV.
# Reading into the workbook model (sheet_phases FILE 1 read: the bounded load,
# the pre-parse walk and the reader, process start included), against
# openpyxl in read-only mode walking every value and ssconvert to CSV:
#   the XLSX, and the CSV (openpyxl reads no CSV; ssconvert CSV to CSV).
#
# Every task runs RUNS times (default 3), interleaved with its peers
# (bench/timing.sh); the table shows medians and ranges in seconds and the
# median peak resident sets (GNU time; soffice.bin runs under the oosplash
# launcher, whose peak is the child's). Then what the read charged against
# the default limits' ceilings (allocation / 4 = 256 MiB of bytes,
# allocation / 128 = 8,388,608 cells) and the phases of our work (read,
# write, re-read verification).
#
# The XLSX read is our own output: its parts decompress to about 31.6 MB;
# LibreOffice's XLSX of the same sheet decompresses to about 50 MB. Both are
# well inside the byte ceiling.
#
#   bench/sheet/compare_sheet.sh [build folder] [work folder]
#
# Build the release preset first:
#   cmake --preset release && cmake --build --preset release --target quorvanta sheet_phases
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace quorvanta "${1:+$1/bin/quorvanta}" "${2:-}"
quorvanta=$ours
phases=$(realpath "$(dirname "$ours")/sheet_phases")
rounds=${RUNS:-3}

[ -f data.csv ] || /usr/bin/python3 "$root/bench/sheet/make_sheet.py" data.csv 99999
rm -f data.xlsx book.xlsx
"$quorvanta" convert data.csv --to xlsx >/dev/null
mv data.xlsx book.xlsx

have_lo=no
if command -v libreoffice >/dev/null 2>&1; then have_lo=yes; fi
lo_profile="file://$work/lo-profile"
lo() { timeout 600 libreoffice -env:UserInstallation="$lo_profile" --headless "$@"; }
lo_csv_in='CSV:44,34,76'
lo_csv_out='csv:Text - txt - csv (StarCalc):44,34,76'
mkdir -p lo
# The first start creates the profile: not timed.
[ "$have_lo" = no ] || lo --infilter="$lo_csv_in" --convert-to xlsx --outdir lo data.csv >/dev/null 2>&1

cat >openpyxl_read.py <<'EOF'
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
for sheet in book.worksheets:
    for row in sheet.iter_rows(values_only=True):
        pass
EOF

bench_case ours_to_xlsx "$quorvanta" convert data.csv --to xlsx
bench_before ours_to_xlsx rm -f data.xlsx
bench_case ss_to_xlsx ssconvert data.csv out/peer.xlsx
[ "$have_lo" = no ] || bench_case lo_to_xlsx timeout 600 libreoffice -env:UserInstallation="$lo_profile" --headless \
  --infilter="$lo_csv_in" --convert-to xlsx --outdir out data.csv
bench_case ours_to_csv "$quorvanta" convert book.xlsx --to csv
bench_before ours_to_csv rm -f book.csv
bench_case ss_to_csv ssconvert book.xlsx out/peer.csv
[ "$have_lo" = no ] || bench_case lo_to_csv timeout 600 libreoffice -env:UserInstallation="$lo_profile" --headless \
  --convert-to "$lo_csv_out" --outdir out book.xlsx
bench_case ours_read_xlsx "$phases" book.xlsx 1 read
bench_case openpyxl_read_xlsx /usr/bin/python3 openpyxl_read.py book.xlsx
bench_case ours_read_csv "$phases" data.csv 1 read
bench_case ss_read_csv ssconvert data.csv out/peer2.csv
bench_rounds
rm -f data.xlsx book.csv

echo "100,000 x 10, $rounds interleaved runs"
bench_header
bench_row "CSV to XLSX vs ssconvert" ours_to_xlsx ss_to_xlsx
[ "$have_lo" = no ] || bench_row "CSV to XLSX vs LibreOffice" ours_to_xlsx lo_to_xlsx
bench_row "XLSX to CSV vs ssconvert" ours_to_csv ss_to_csv
[ "$have_lo" = no ] || bench_row "XLSX to CSV vs LibreOffice" ours_to_csv lo_to_csv
bench_row "read XLSX vs openpyxl read-only" ours_read_xlsx openpyxl_read_xlsx
bench_row "read XLSX vs ssconvert to CSV" ours_read_xlsx ss_to_csv
bench_row "read CSV vs ssconvert CSV to CSV" ours_read_csv ss_read_csv
[ "$have_lo" = yes ] || echo "LibreOffice: not installed, left out"

echo "what the reads charged against the default ceilings:"
"$phases" book.xlsx 1 charged | sed 's/^/  XLSX: /'
"$phases" data.csv 1 charged | sed 's/^/  CSV: /'

echo
echo "our phases, CSV source (ms, best of 3):"
"$phases" data.csv 3
echo "our phases, XLSX source (ms, best of 3):"
"$phases" book.xlsx 3
