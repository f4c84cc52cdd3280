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

# Wall time in seconds of one run of "$@".
wall() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1 || true
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print (b - a) / 1e9 }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
range() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f-%.2f", lo, hi }'; }
# The peer's time over ours, as the README's performance table gives it.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
rounds="${ROUNDS:-7}"
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)" >&2

# (c) first: interleaved rounds, the floor's plain tools as one more column.
floor() {
  find "$work/phone" -type f -print0 | xargs -0 head -q -c 65536 > /dev/null
  xargs -a "$work/phone-same.txt" -d '\n' openssl dgst -sha256 > /dev/null
  xargs -a "$work/phone-same.txt" -d '\n' cat > /dev/null
}
ours=(); jdupes_t=(); rmlint_t=(); floor_t=()
for _ in $(seq "$rounds"); do
  ours+=("$(wall "$quorvanta" duplicates --exact-only "$work/phone")")
  jdupes_t+=("$(wall jdupes -r -q "$work/phone")")
  rmlint_t+=("$(wall rmlint -o summary:stdout -T df "$work/phone")")
  floor_t+=("$(wall floor)")
done
o=$(median "${ours[@]}"); j=$(median "${jdupes_t[@]}"); r=$(median "${rmlint_t[@]}"); fl=$(median "${floor_t[@]}")
printf 'exact, %s phone photos (%s MiB), medians of %s interleaved rounds: quorvanta %.2f s (%s)  jdupes -r %.2f s (peer/ours %s)  rmlint %.2f s (peer/ours %s)  floor %.2f s (ours/floor %s)\n' \
  "$(find "$work/phone" -type f | wc -l)" "$(du -sm "$work/phone" | cut -f1)" "$rounds" "$o" "$(range "${ours[@]}")" \
  "$j" "$(ratio "$j" "$o")" "$r" "$(ratio "$r" "$o")" "$fl" "$(ratio "$o" "$fl")"
[[ "${PHONE_ONLY:-}" == 1 ]] && exit 0

# Interleaved rounds: each tool once per round, medians (and ranges) over the rounds.
small_files=$(find "$work/small" -type f | wc -l)
ours=(); jdupes_t=(); rmlint_t=(); fdupes_t=()
for _ in $(seq "$rounds"); do
  ours+=("$(wall "$quorvanta" duplicates --exact-only "$work/small")")
  jdupes_t+=("$(wall jdupes -r -q "$work/small")")
  rmlint_t+=("$(wall rmlint -o summary:stdout -T df "$work/small")")
  fdupes_t+=("$(wall fdupes -r -q "$work/small")")
done
groups=$("$quorvanta" duplicates --exact-only --json "$work/small" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["exact_groups"]))')
o=$(median "${ours[@]}"); j=$(median "${jdupes_t[@]}"); r=$(median "${rmlint_t[@]}"); f=$(median "${fdupes_t[@]}")
printf 'exact, %s files (%s groups), medians of %s interleaved rounds: quorvanta %.2f s (%s)  jdupes -r %.2f s (%s, peer/ours %s)  rmlint %.2f s (peer/ours %s)  fdupes -r %.2f s (peer/ours %s)\n' \
  "$small_files" "$groups" "$rounds" "$o" "$(range "${ours[@]}")" "$j" "$(range "${jdupes_t[@]}")" "$(ratio "$j" "$o")" \
  "$r" "$(ratio "$r" "$o")" "$f" "$(ratio "$f" "$o")"
[[ "${SMALL_ONLY:-}" == 1 ]] && exit 0

large_files=$(find "$work/large" -type f | wc -l)
ours=(); vips_t=()
for _ in $(seq 3); do
  ours+=("$(wall "$quorvanta" duplicates "$work/large")")
  vips_t+=("$(wall sh -c "vipsthumbnail -s 512 -o '$work/thumbs/%s.jpg' '$work'/large/*.jpg")")
done
summary=$("$quorvanta" duplicates --json "$work/large" | python3 -c 'import json,sys; d=json.load(sys.stdin); print(len(d["exact_groups"]), len(d["look_alike_groups"]))')
o=$(median "${ours[@]}"); v=$(median "${vips_t[@]}")
printf 'full scan, %s photos of 12 MP (exact and look-alike groups: %s), medians of 3 interleaved rounds: quorvanta %.2f s (%s)  vipsthumbnail -s 512 %.2f s (%s, peer/ours %s)\n' \
  "$large_files" "$summary" "$o" "$(range "${ours[@]}")" "$v" "$(range "${vips_t[@]}")" "$(ratio "$v" "$o")"
