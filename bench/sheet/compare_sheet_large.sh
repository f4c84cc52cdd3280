#!/bin/sh
# Workbooks as people have them, side by side with the peers in one run:
#   a 50 MB XLSX (700,000 x 10 ordinary values, our own XLSX of make_sheet.py's
#   CSV; 7 million cells, about 220 MB of parts) to CSV, against gnumeric's
#   ssconvert and LibreOffice headless (goal: peer/ours at least 1.0);
#   an ODS that LibreOffice saved from a 100,000 x 10 CSV (its trailing
#   repeated empty rows and columns included) to XLSX, against LibreOffice
#   (goal: at least 2.0).
# Each task runs RUNS times (default 3), interleaved with its peers; medians
# and ranges in seconds, then the peak resident set of one more run each.
#
#   bench/sheet/compare_sheet_large.sh [build folder] [work folder]
#
# Build the release preset first:
#   cmake --preset release && cmake --build --preset release --target quorvanta
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
quorvanta=$(realpath "$build/bin/quorvanta")
work=${2:-$(mktemp -d)}
runs=${RUNS:-3}
mkdir -p "$work"
cd "$work"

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

. "$root/bench/sheet/timing.sh"
row() { printf '%-36s %-20s %-20s %9s\n' "$1" "$(stats "$2")" "$(stats "$3")" "$(ratio "$2" "$3")"; }

# The first LibreOffice start creates its profile: not timed.
lo --convert-to "$lo_csv_out" --outdir lo made/rows.ods >/dev/null 2>&1

rm -f times.*
i=0
while [ "$i" -lt "$runs" ]; do
  i=$((i + 1))
  task ours_big big.csv "$quorvanta" convert big.xlsx --to csv
  task ss_big peer.csv ssconvert big.xlsx peer.csv
  task lo_big lo/big.csv lo --convert-to "$lo_csv_out" --outdir lo big.xlsx
  cp made/rows.ods rows.ods
  task ours_ods rows.xlsx "$quorvanta" convert rows.ods --to xlsx
  task lo_ods lo/rows.xlsx lo --convert-to xlsx --outdir lo made/rows.ods
done

echo "$runs interleaved runs, median (range) in seconds; peer/ours > 1: ours faster"
printf '%-36s %-20s %-20s %9s\n' "work" "ours" "peer" "peer/ours"
row "50 MB XLSX to CSV vs ssconvert" ours_big ss_big
row "50 MB XLSX to CSV vs LibreOffice" ours_big lo_big
row "LibreOffice ODS to XLSX vs LibreOffice" ours_ods lo_ods

echo
echo "peak memory (MiB, one run each):"
rm -f big.csv peer.csv rows.xlsx lo/big.csv lo/rows.xlsx
echo "  50 MB XLSX to CSV: ours $(peak_mib "$quorvanta" convert big.xlsx --to csv), ssconvert $(peak_mib ssconvert big.xlsx peer.csv)"
echo "  ODS to XLSX: ours $(peak_mib "$quorvanta" convert rows.ods --to xlsx)"
