#!/usr/bin/env bash
# EmgFitter1D against lmfit's ExponentialGaussianModel on the same 100,000 noisy EMG traces of 50
# points, one thread each, in one run. lmfit takes a few minutes for all of them; a second argument
# fits only that many with lmfit. Usage: bench/compare_trace_fitting.sh [build dir] [lmfit traces]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
limit="${2:-}"
bench="$build/bench/bench_trace_fitting"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$bench" --dump "$work/traces.bin"
ours="$(OMP_NUM_THREADS=1 "$bench" --benchmark_filter=BM_EmgFit --benchmark_format=json 2>/dev/null |
        /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["benchmarks"][0]["traces/s"])')"
# numpy's OpenBLAS settings of this machine slow it down; lmfit gets the library defaults.
theirs="$(env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 \
          /usr/bin/python3 "$here/lmfit_emg_fits.py" "$work/traces.bin" $limit)"
/usr/bin/python3 - "$ours" $theirs <<'PY'
import sys
ours, theirs, fitted, failed = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
print("EmgFitter1D: %.0f traces/s" % ours)
print("lmfit ExponentialGaussianModel: %.0f traces/s (%d traces, %d fits failed)" % (theirs, fitted, failed))
print("ratio: %.1f (goal: at least 20)" % (ours / theirs))
PY
