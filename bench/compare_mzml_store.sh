#!/usr/bin/env bash
# Store speed of the mzML writer against ProteoWizard's msconvert on the same data.
#
#   bench/compare_mzml_store.sh BUILD_DIR [SPECTRA PEAKS]
#
# Defaults to 25000 spectra x 4000 peaks (about 1 GB of zlib mzML; needs about 6 GB of memory
# and a few minutes). The benchmark stores the map at 1, 2, 4 and 8 compression threads and keeps
# the file; msconvert then converts that file mzML -> mzML with zlib, and the script prints
# both speeds in MB/s of output and their ratio. Not part of CI.
set -euo pipefail
build=${1:?build directory}
spectra=${2:-25000}
peaks=${3:-4000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export MZML_BENCH_SPECTRA=$spectra MZML_BENCH_PEAKS=$peaks MZML_BENCH_KEEP="$work/written.mzML"
"$build/bench/bench_mzml_store" --benchmark_format=json > "$work/store.json"

start=$(date +%s.%N)
msconvert "$work/written.mzML" --mzML -z -o "$work/out" < /dev/null > "$work/msconvert.log" 2>&1
end=$(date +%s.%N)
converted=$(stat -c %s "$work/out/written.mzML")

/usr/bin/python3 - "$work/store.json" "$converted" "$start" "$end" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
converted, start, end = int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
msconvert = converted / 1e6 / (end - start)
print("msconvert mzML->mzML zlib: %.1f MB written in %.1f s: %.1f MB/s" % (converted / 1e6, end - start, msconvert))
for run in runs:
    mb_s = run["bytes_per_second"] / 1e6
    print("store %-18s %.1f MB in %.1f s: %.1f MB/s, %.2f Mpeaks/s, %.2fx msconvert"
          % (run["name"], run["file_MB"], run["real_time"] / 1000, mb_s, run["peaks/s"] / 1e6, mb_s / msconvert))
PY
