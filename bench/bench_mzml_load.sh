#!/usr/bin/env bash
# Compares MzMLFile::load with the SAX2 parsing floor, pymzml and msconvert on one file.
#   bench/bench_mzml_load.sh [build dir=build] [file]
# Without a file, writes a ~1.2 GB indexed mzML (4,400 profile spectra of 20,000 points,
# zlib, 64-bit m/z, 32-bit intensity) into the temporary directory and removes it after.
# Not part of CI: it needs a few minutes and several GB of memory.
set -euo pipefail
build="${1:-build}"
bench="$build/bench/bench_mzml_load"
file="${2:-}"
cleanup=()
if [ -z "$file" ]; then
  file="$(mktemp --suffix=.mzML)"
  cleanup+=("$file")
  "$bench" --generate "$file"
fi
out="$(mktemp -d)"
cleanup+=("$out")
trap 'rm -rf "${cleanup[@]}"' EXIT
mb=$(( $(stat -c %s "$file") / 1000000 ))
echo "file: $file ($mb MB)"

echo "== MzMLFile::load (1 and 8 threads), SAX2 floor, inflaters"
TARVEX_BENCH_MZML="$file" "$bench" --benchmark_counters_tabular=true

echo "== peak memory of a full load"
"$bench" --peak-memory "$file"

echo "== pymzml: all spectra with decoded arrays"
/usr/bin/python3 - "$file" <<'PY'
import sys, time
import pymzml
start = time.perf_counter()
n = points = 0
for spectrum in pymzml.run.Reader(sys.argv[1]):
    if spectrum.ms_level is None:
        continue
    points += len(spectrum.mz) + len(spectrum.i)
    n += 1
seconds = time.perf_counter() - start
import os
mb = os.path.getsize(sys.argv[1]) / 1e6
print(f"pymzml: {n} spectra in {seconds:.2f} s: {mb / seconds:.1f} MB/s, {n / seconds:.1f} spectra/s")
PY

echo "== msconvert: mzML to mzML (zlib, 64-bit m/z, 32-bit intensity)"
start=$(date +%s.%N)
msconvert "$file" --mzML --zlib --mz64 --inten32 -o "$out" >/dev/null 2>&1 || echo "msconvert failed"
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -v mb="$mb" 'BEGIN { t = e - s; printf "msconvert: %.2f s: %.1f MB/s\n", t, mb / t }'
