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
# Every task runs RUNS times (default 3), interleaved with its peers; the
# table shows medians and ranges in seconds. Peak memory is the maximum
# resident set of one more run of each command (/usr/bin/time), beside what
# the read charged against the default limits' ceilings (allocation / 4 =
# 256 MiB of bytes, allocation / 128 = 8,388,608 cells). Then the phases of
# our work (read, write, re-read verification).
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
build=${1:-$root/build/release}
quorvanta=$(realpath "$build/bin/quorvanta")
phases=$(realpath "$build/bin/sheet_phases")
work=${2:-$(mktemp -d)}
runs=${RUNS:-3}
mkdir -p "$work"
cd "$work"

[ -f data.csv ] || /usr/bin/python3 "$root/bench/sheet/make_sheet.py" data.csv 99999
rm -f data.xlsx book.xlsx
"$quorvanta" convert data.csv --to xlsx >/dev/null
mv data.xlsx book.xlsx

have_lo=no
if command -v libreoffice >/dev/null 2>&1; then have_lo=yes; fi
lo_profile="file://$work/lo-profile"
lo_command="timeout 600 libreoffice -env:UserInstallation=$lo_profile --headless"
lo() { $lo_command "$@"; }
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
openpyxl_read() { /usr/bin/python3 openpyxl_read.py "$@"; }

. "$root/bench/sheet/timing.sh"

rm -f times.*
i=0
while [ "$i" -lt "$runs" ]; do
  i=$((i + 1))
  task ours_to_xlsx data.xlsx "$quorvanta" convert data.csv --to xlsx
  task ss_to_xlsx peer.xlsx ssconvert data.csv peer.xlsx
  [ "$have_lo" = no ] || task lo_to_xlsx lo/data.xlsx lo --infilter="$lo_csv_in" --convert-to xlsx --outdir lo data.csv
  task ours_to_csv book.csv "$quorvanta" convert book.xlsx --to csv
  task ss_to_csv peer.csv ssconvert book.xlsx peer.csv
  [ "$have_lo" = no ] || task lo_to_csv lo/book.csv lo --convert-to "$lo_csv_out" --outdir lo book.xlsx
  task ours_read_xlsx "" "$phases" book.xlsx 1 read
  task openpyxl_read_xlsx "" openpyxl_read book.xlsx
  task ours_read_csv "" "$phases" data.csv 1 read
  task ss_read_csv peer2.csv ssconvert data.csv peer2.csv
done
cp times.ss_to_csv times.ss_read_xlsx

row() {  # label ours peer
  printf '%-40s %-20s %-20s %9s\n' "$1" "$(stats "$2")" "$(stats "$3")" "$(ratio "$2" "$3")"
}
echo "100,000 x 10, $runs interleaved runs, median (range) in seconds; peer/ours > 1: ours faster"
printf '%-40s %-20s %-20s %9s\n' "work" "ours" "peer" "peer/ours"
row "CSV to XLSX vs ssconvert" ours_to_xlsx ss_to_xlsx
[ "$have_lo" = no ] || row "CSV to XLSX vs LibreOffice" ours_to_xlsx lo_to_xlsx
row "XLSX to CSV vs ssconvert" ours_to_csv ss_to_csv
[ "$have_lo" = no ] || row "XLSX to CSV vs LibreOffice" ours_to_csv lo_to_csv
row "read XLSX vs openpyxl read-only" ours_read_xlsx openpyxl_read_xlsx
row "read XLSX vs ssconvert to CSV" ours_read_xlsx ss_read_xlsx
row "read CSV vs ssconvert CSV to CSV" ours_read_csv ss_read_csv
[ "$have_lo" = yes ] || echo "LibreOffice: not installed, left out"

echo
echo "peak memory (MiB, one run each):"
rm -f data.xlsx book.csv peer.xlsx peer.csv peer2.csv lo/data.xlsx lo/book.csv
echo "  CSV to XLSX: ours $(peak_mib "$quorvanta" convert data.csv --to xlsx), ssconvert $(peak_mib ssconvert data.csv peer.xlsx)"
echo "  XLSX to CSV: ours $(peak_mib "$quorvanta" convert book.xlsx --to csv), ssconvert $(peak_mib ssconvert book.xlsx peer.csv)"
if [ "$have_lo" = yes ]; then
  # soffice.bin runs under the oosplash launcher: its own peak is the child's.
  echo "  LibreOffice: CSV to XLSX $(peak_mib $lo_command --infilter="$lo_csv_in" --convert-to xlsx --outdir lo data.csv)," \
    "XLSX to CSV $(peak_mib $lo_command --convert-to "$lo_csv_out" --outdir lo book.xlsx)"
fi
echo "  read XLSX: ours $(peak_mib "$phases" book.xlsx 1 read), openpyxl $(peak_mib /usr/bin/python3 openpyxl_read.py book.xlsx)"
echo "  read CSV: ours $(peak_mib "$phases" data.csv 1 read), ssconvert $(peak_mib ssconvert data.csv peer2.csv)"
echo "what the reads charged against the default ceilings:"
"$phases" book.xlsx 1 charged | sed 's/^/  XLSX: /'
"$phases" data.csv 1 charged | sed 's/^/  CSV: /'

echo
echo "our phases, CSV source (ms, best of 3):"
"$phases" data.csv 3
echo "our phases, XLSX source (ms, best of 3):"
"$phases" book.xlsx 3
