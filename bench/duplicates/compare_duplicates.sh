#!/usr/bin/env bash
# Side by side in one run, interleaved rounds, medians of the wall times:
#  (a) exact copies: `quorvanta duplicates --exact-only` against `jdupes -r`
#      (which also compares byte for byte), `rmlint` and `fdupes -r` on a tree
#      of 20,000 small JPEGs: 200 photos, each with 49 byte-identical copies
#      and 50 same-size variants that differ only in their last bytes;
#  (b) the full scan (exact copies and look-alikes) against
#      `vipsthumbnail -s 512` of the same files (the decoding baseline) on
#      12-megapixel JPEGs: photos with re-encoded and resized variants;
#  (c) exact copies among photos of a phone's size: 1,000 photos of their own
#      sizes (40 JPEGs, each with its own tail of bytes after its end) and a
#      copy of each, against `jdupes -r` and `rmlint`, and against the floor
#      the scan's checks set: the first 64 KiB of every file (its format),
#      the SHA-256 of every file that shares its size (`openssl dgst`) and a
#      second read of those files (the byte comparison), by the plain tools.
# Build the release preset first. Usage: bench/duplicates/compare_duplicates.sh [work folder] [12 MP photos]
# ROUNDS sets the rounds of (a) and (c) (7); SMALL_ONLY=1 stops after (a);
# PHONE_ONLY=1 runs (c) alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
quorvanta="$PWD/build/release/bin/quorvanta"
# Outside the temporary folder, so that keep suggestions are as for a user's tree.
work="${1:-$PWD/build/duplicates-bench}"
large_count="${2:-200}"
# The folder is emptied first and removed at the end: only one this script
# made (it carries the marker) or a new one.
if [[ -e "$work" && ! -e "$work/.compare-duplicates" ]]; then
  echo "$work exists and was not made by this script; give a new folder" >&2
  exit 1
fi
rm -rf "$work"
mkdir -p "$work/small" "$work/large" "$work/thumbs" "$work/phone"
touch "$work/.compare-duplicates"
trap 'rm -rf "$work"' EXIT

echo "making the trees..." >&2
python3 - "$work/phone" <<'PY'
import os, subprocess, sys
root = sys.argv[1]
bases = []
for p in range(40):
    path = os.path.join(root, f"base{p:02}.jpg")
    subprocess.run(["convert", "-seed", str(p), "-size", "400x300", "plasma:fractal", "-resize", "1600x1200",
                    "-attenuate", "0.2", "+noise", "Gaussian", "-quality", "88", path], check=True)
    bases.append(open(path, "rb").read())
    os.remove(path)
for i in range(1000):
    data = bases[i % 40] + b"%d" % i * (1 + i // 40)
    for folder, name in ((f"DCIM/{i // 100:02}", f"IMG_{i:04}.jpg"), (f"backup/{i // 250}", f"IMG_{i:04}.jpg")):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        with open(os.path.join(root, folder, name), "wb") as f:
            f.write(data)
PY
# The files that share a size with another: the ones the floor hashes.
python3 - "$work/phone" > "$work/phone-same.txt" <<'PY'
import collections, os, sys
by_size = collections.defaultdict(list)
for folder, _, names in os.walk(sys.argv[1]):
    for name in names:
        path = os.path.join(folder, name)
        by_size[os.path.getsize(path)].append(path)
print("\n".join(p for paths in by_size.values() if len(paths) > 1 for p in paths))
PY
[[ "${PHONE_ONLY:-}" != 1 ]] && python3 - "$work/small" <<'PY'
import os, subprocess, sys
root = sys.argv[1]
for p in range(200):
    folder = os.path.join(root, f"album{p // 20:02}")
    os.makedirs(folder, exist_ok=True)
    base = os.path.join(folder, f"photo{p:03}.jpg")
    subprocess.run(["convert", "-seed", str(p), "-size", "320x240", "plasma:fractal", "-quality", "85", base],
                   check=True)
    data = open(base, "rb").read()
    copies = os.path.join(root, "copies", f"set{p // 20:02}")
    os.makedirs(copies, exist_ok=True)
    for i in range(49):
        with open(os.path.join(copies, f"photo{p:03}_copy{i:02}.jpg"), "wb") as f:
            f.write(data)
    for i in range(50):
        with open(os.path.join(copies, f"photo{p:03}_variant{i:02}.jpg"), "wb") as f:
            f.write(data + b"%08d" % i)
PY
[[ "${SMALL_ONLY:-}" == 1 || "${PHONE_ONLY:-}" == 1 ]] && large_count=0
for i in $(seq 0 $((large_count / 4 - 1))); do
  base="$work/large/photo$(printf %03d "$i").jpg"
  convert -seed "$i" -size 1000x750 plasma:fractal -resize 4000x3000 -attenuate 0.3 +noise Gaussian -quality 90 "$base"
  cp "$base" "$work/large/photo$(printf %03d "$i")_copy.jpg"
  convert "$base" -quality 70 "$work/large/photo$(printf %03d "$i")_q70.jpg"
  convert "$base" -resize 40% "$work/large/photo$(printf %03d "$i")_small.jpg"
done

. bench/timing.sh
rounds="${ROUNDS:-7}"
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
# Each tool's run as it was timed before: its exit status is not looked at.
tolerant() { name=$1; shift; bench_case "$name" sh -c '"$@" || true' _ "$@"; }

# (c) first: interleaved rounds (bench/timing.sh), the floor's plain tools as
# one more column.
floor() {
  find "$work/phone" -type f -print0 | xargs -0 head -q -c 65536 > /dev/null
  xargs -a "$work/phone-same.txt" -d '\n' openssl dgst -sha256 > /dev/null
  xargs -a "$work/phone-same.txt" -d '\n' cat > /dev/null
}
export work
export -f floor
tolerant ours "$quorvanta" duplicates --exact-only "$work/phone"
tolerant jdupes jdupes -r -q "$work/phone"
tolerant rmlint rmlint -o summary:stdout -T df "$work/phone"
bench_case floor bash -c floor
bench_rounds
echo "exact, $(find "$work/phone" -type f | wc -l) phone photos ($(du -sm "$work/phone" | cut -f1) MiB), $rounds interleaved rounds"
bench_header
bench_row "vs jdupes -r" ours jdupes
bench_row "vs rmlint" ours rmlint
bench_row "vs the floor (head, sha256, cat)" ours floor
[[ "${PHONE_ONLY:-}" == 1 ]] && exit 0

small_files=$(find "$work/small" -type f | wc -l)
bench_reset
tolerant ours "$quorvanta" duplicates --exact-only "$work/small"
tolerant jdupes jdupes -r -q "$work/small"
tolerant rmlint rmlint -o summary:stdout -T df "$work/small"
tolerant fdupes fdupes -r -q "$work/small"
bench_rounds
groups=$("$quorvanta" duplicates --exact-only --json "$work/small" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["exact_groups"]))')
echo "exact, $small_files files ($groups groups), $rounds interleaved rounds"
bench_header
bench_row "vs jdupes -r" ours jdupes
bench_row "vs rmlint" ours rmlint
bench_row "vs fdupes -r" ours fdupes
[[ "${SMALL_ONLY:-}" == 1 ]] && exit 0

large_files=$(find "$work/large" -type f | wc -l)
bench_reset
tolerant ours "$quorvanta" duplicates "$work/large"
tolerant vips sh -c "vipsthumbnail -s 512 -o '$work/thumbs/%s.jpg' '$work'/large/*.jpg"
rounds=3
bench_rounds
summary=$("$quorvanta" duplicates --json "$work/large" | python3 -c 'import json,sys; d=json.load(sys.stdin); print(len(d["exact_groups"]), len(d["look_alike_groups"]))')
echo "full scan, $large_files photos of 12 MP (exact and look-alike groups: $summary), 3 interleaved rounds"
bench_header
bench_row "vs vipsthumbnail -s 512" ours vips
