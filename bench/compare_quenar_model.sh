#!/usr/bin/env bash
# The Quenar fragmentation model on the real MSP library of ../shared/data/id: the 5-fold
# cross-validated median cosine of the trained model beside the untrained model and a uniform
# b/y model on the same folds, then the training and prediction time per spectrum.
#   bench/compare_quenar_model.sh [build dir=build] [library.msp] [parameter=value ...]
# Not part of CI; it runs for about a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
library="${2:-${TARVEX_SHARED:-../shared}/data/id/nist-bsa_consensus.subset.msp}"
shift $(( $# > 2 ? 2 : $# ))
if [ ! -f "$library" ]; then
  echo "no MSP library at $library" >&2
  exit 1
fi
TARVEX_BENCH_MSP="$library" "$build/bench/bench_quenar_model" "$@" --benchmark_counters_tabular=true
