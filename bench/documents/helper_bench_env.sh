# Sourced by the document benches that run the real document helper, after
# setting $root and $bench_name: sources bench/timing.sh; sets $build (the
# script's first argument, or the release build) and $quorvanta; points
# QUORVANTA_DOC_HELPER and QUORVANTA_PDFIUM at that build; makes the work
# folder $work, removed on exit, and enters it.
. "$root/bench/timing.sh"
build=${1:-$root/build/release}
quorvanta=$(realpath "$build/bin/quorvanta")
export QUORVANTA_DOC_HELPER="$(realpath "$build/bin/quorvanta-doc-helper")"
export QUORVANTA_PDFIUM="$(realpath "$build/bin/libpdfium.so")"
work=$(mktemp -d "/tmp/$bench_name.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
