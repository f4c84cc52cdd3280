#!/usr/bin/env bash
# Side by side in one run: `quorvanta run action.checksums` against
# `openssl dgst -sha256` and `sha256sum` on the same files, (a) one 2 GiB file
# and (b) 10,000 files of 64 KiB. Random content; interleaved rounds (bench/timing.sh), medians and ranges.
# Build the release preset first. Usage: bench/actions/compare_checksums.sh [work folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
quorvanta="$PWD/build/release/bin/quorvanta"
work="${1:-$(mktemp -d "${TMPDIR:-/tmp}/quorvanta-checksum-bench.XXXXXX")}"
mkdir -p "$work/big" "$work/many"
trap 'rm -rf "$work"' EXIT
head -c $((2 * 1024 * 1024 * 1024)) /dev/urandom > "$work/big/big.bin"
python3 - "$work/many" <<'PY'
import os, sys
for i in range(10000):
    with open(os.path.join(sys.argv[1], f"f{i:05}.bin"), "wb") as f:
        f.write(os.urandom(65536))
PY

. bench/timing.sh
cd "$work"
for case in big many; do
  dir="$work/$case"
  bench_case "ours_$case" sh -c "rm -f '$dir'/*.sha256 && '$quorvanta' run action.checksums --out-dir '$dir' '$dir'"
  bench_case "openssl_$case" sh -c "cd '$dir' && find . -type f ! -name '*.sha256' -print0 | xargs -0 openssl dgst -sha256"
  bench_case "sha_$case" sh -c "cd '$dir' && find . -type f ! -name '*.sha256' -print0 | xargs -0 sha256sum"
done
bench_rounds
bench_header
for case in big many; do
  bench_row "$case vs openssl dgst" "ours_$case" "openssl_$case"
  bench_row "$case vs sha256sum" "ours_$case" "sha_$case"
done
