#!/bin/sh
# Workbooks as people have them, side by side with the peers in one run:
#   a 50 MB XLSX (700,000 x 10 ordinary values, our own XLSX of make_sheet.py's
#   CSV; 7 million cells, about 220 MB of parts) to CSV, against gnumeric's
#   ssconvert and LibreOffice headless (goal: peer/ours at least 1.0);
#   an ODS that LibreOffice saved from a 100,000 x 10 CSV (its trailing
#   repeated empty rows and columns included) to XLSX, against LibreOffice
#   (goal: at least 2.0).
# Each task runs RUNS times (default 3), interleaved with its peers
# (bench/timing.sh); medians and ranges in seconds and median peak resident
# sets.
#
#   bench/sheet/compare_sheet_large.sh [build folder] [work folder]
#
# Build the release preset first:
#   cmake --preset release && cmake --build --preset release --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/bench/timing.sh"
bench_workspace quorvanta "${1:+$1/bin/quorvanta}" "${2:-}"
quorvanta=$ours
rounds=${RUNS:-3}

command -v libreoffice >/dev/null 2>&1 || { echo "needs LibreOffice (libreoffice-calc-nogui)" >&2; exit 1; }
lo_profile="file://$work/lo-profile"
lo() { timeout 900 libreoffice -env:UserInstallation="$lo_profile" --headless "$@"; }
lo_csv_in='CSV:44,34,76'
lo_csv_out='csv:Text - txt - csv (StarCalc):44,34,76'

# The inputs, not timed.
[ -f big.xlsx ] || {
  /usr/bin/python3 "$root/bench/sheet/make_sheet.py" big.csv 699999
  "$quorvanta" convert big.csv --to xlsx >/dev/null
  rm big.csv
}
mkdir -p lo made
[ -f made/rows.ods ] || {
  /usr/bin/python3 "$root/bench/sheet/make_sheet.py" rows.csv 99999
  lo --infilter="$lo_csv_in" --convert-to ods --outdir made rows.csv >/dev/null 2>&1
}
echo "big.xlsx: $(du -m big.xlsx | cut -f1) MB; made/rows.ods: $(du -k made/rows.ods | cut -f1) KB"

# The first LibreOffice start creates its profile: not timed.
lo --convert-to "$lo_csv_out" --outdir lo made/rows.ods >/dev/null 2>&1

bench_case ours_big "$quorvanta" convert big.xlsx --to csv
bench_before ours_big rm -f big.csv
bench_case ss_big ssconvert big.xlsx out/peer.csv
bench_case lo_big timeout 900 libreoffice -env:UserInstallation="$lo_profile" --headless \
  --convert-to "$lo_csv_out" --outdir out big.xlsx
bench_case ours_ods "$quorvanta" convert rows.ods --to xlsx
bench_before ours_ods sh -c 'rm -f rows.xlsx && cp made/rows.ods rows.ods'
bench_case lo_ods timeout 900 libreoffice -env:UserInstallation="$lo_profile" --headless \
  --convert-to xlsx --outdir out made/rows.ods
bench_rounds
rm -f big.csv rows.xlsx

bench_header
bench_row "50 MB XLSX to CSV vs ssconvert" ours_big ss_big
bench_row "50 MB XLSX to CSV vs LibreOffice" ours_big lo_big
bench_row "LibreOffice ODS to XLSX vs LibreOffice" ours_ods lo_ods
