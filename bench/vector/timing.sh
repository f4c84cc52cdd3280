# Sourced by the comparison scripts: best_of_three CMD... prints the best
# wall-clock seconds of three runs of CMD (its output and failures ignored).
best_of_three() {
  best=""
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
  done
  printf '%.4f' "$best"
}
