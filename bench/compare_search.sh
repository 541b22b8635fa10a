#!/usr/bin/env bash
# Peptide search beside comet-ms: the ion-trap spectra of the shared MSP library (as mzML MS2
# spectra with precursors) against its FASTA proteins with reversed DECOY_ proteins, both
# engines at charges 1-3, average precursor masses within 2 Da, 1 Da fragment bins, trypsin
# with one missed cleavage, carbamidomethyl C. Prints identifications at 1 % FDR (one
# target-decoy competition for both), top-hit agreement and wall time.
#   bench/compare_search.sh [build dir=build] [model file=tests/data/id/quenar-prior.model]
# Installs comet-ms (Debian) when it is missing. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
model="${2:-tests/data/id/quenar-prior.model}"
data="${TARVEX_SHARED:-../shared}/data/id"
if ! command -v comet-ms > /dev/null; then
  sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends comet-ms
fi
exec /usr/bin/python3 bench/search_comparison.py --bin "$build/bin" --model "$model" \
  --library "$data/nist-bsa_consensus.subset.msp" --fasta "$data/BSA.fasta" "$data/Tryp_Pig_Bov.fasta"
