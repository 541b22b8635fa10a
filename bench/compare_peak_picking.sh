#!/usr/bin/env bash
# PeakPickerHiRes against R's MALDIquant (detectPeaks, MAD noise, halfWindowSize 20, SNR 2) on the
# same 1000 generated profile spectra of 10,000 points, one thread each, in one run; then the
# morphological filter's points/s. Usage: bench/compare_peak_picking.sh [build dir]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
bench="$build/bench/bench_peak_picking"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$bench" --dump "$work/spectra.bin"
ours="$(OMP_NUM_THREADS=1 "$bench" --benchmark_filter=BM_PeakPickerHiRes --benchmark_format=json 2>/dev/null |
        /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["benchmarks"][0]["spectra/s"])')"
theirs="$(OMP_NUM_THREADS=1 Rscript "$here/maldiquant_peaks.R" "$work/spectra.bin" 3 | awk '{ print $2 }')"
/usr/bin/python3 - "$ours" "$theirs" <<'PY'
import sys
ours, theirs = float(sys.argv[1]), float(sys.argv[2])
print("PeakPickerHiRes: %.0f spectra/s" % ours)
print("MALDIquant detectPeaks: %.0f spectra/s" % theirs)
print("ratio: %.2f (goal: at least 3)" % (ours / theirs))
PY
"$bench" --benchmark_filter=BM_MorphologicalFilter
