#!/usr/bin/env bash
# Side by side in one run: `quorvanta run action.checksums` against
# `openssl dgst -sha256` and `sha256sum` on the same files, (a) one 2 GiB file
# and (b) 10,000 files of 64 KiB. Random content; times are the best of three.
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

best() {  # best wall time in seconds of three runs of "$@"
  local best=""
  for _ in 1 2 3; do
    local start end t
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { print (b - a) / 1e9 }')
    if [[ -z "$best" ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}
ours_checksums() { rm -f "$1"/*.sha256; "$quorvanta" run action.checksums --out-dir "$1" "$1"; }

for case in big many; do
  dir="$work/$case"
  ours=$(best ours_checksums "$dir")
  openssl_t=$(best sh -c "cd '$dir' && find . -type f ! -name '*.sha256' -print0 | xargs -0 openssl dgst -sha256")
  sha_t=$(best sh -c "cd '$dir' && find . -type f ! -name '*.sha256' -print0 | xargs -0 sha256sum")
  printf '%-5s quorvanta %.2f s  openssl dgst %.2f s (ratio %.2f)  sha256sum %.2f s (ratio %.2f)\n' "$case" \
    "$ours" "$openssl_t" "$(awk -v a="$ours" -v b="$openssl_t" 'BEGIN { print a / b }')" \
    "$sha_t" "$(awk -v a="$ours" -v b="$sha_t" 'BEGIN { print a / b }')"
done
