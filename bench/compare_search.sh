#!/usr/bin/env bash
# Peptide search beside comet-ms: the ion-trap spectra of the shared MSP library (as mzML MS2
# spectra with precursors) against the shared FASTA proteins ("small") and against those plus
# 20,000 random proteins ("large"), each with reversed DECOY_ proteins; both engines at charges
# 1-3, monoisotopic precursor masses within 2 Da, 1 Da fragment bins, trypsin with one missed
# cleavage, fixed carbamidomethyl C, no variable modifications. Prints identifications at 1 % FDR
# (one target-decoy competition for both), wall time and peak memory from interleaved rounds,
# the model trained on the library beside the untrained one, and the peak memory of 400 and
# 20,000 spectra against the large database.
#   bench/compare_search.sh [build dir=build] [threads=1] [rounds=3] [spectra counts for memory=400 20000]
# Installs comet-ms (Debian) when it is missing. Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
threads="${2:-1}"
rounds="${3:-3}"
shift $(( $# > 3 ? 3 : $# ))
if [ $# -gt 0 ]; then memory_spectra=("$@"); else memory_spectra=(400 20000); fi
model=tests/data/id/quenar-prior.model
data="${TARVEX_SHARED:-../shared}/data/id"
if ! command -v comet-ms > /dev/null; then
  sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends comet-ms
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bin/FragPredictorLearn" -no_progress -in "$data"/*.msp -model_file "$model" \
  -trained_model_file "$work/trained.model" > /dev/null
/usr/bin/python3 bench/search_comparison.py --bin "$build/bin" --model "$model" \
  --trained-model "$work/trained.model" --threads "$threads" --rounds "$rounds" --memory \
  --memory-spectra "${memory_spectra[@]}" \
  --library "$data/nist-bsa_consensus.subset.msp" --fasta "$data/BSA.fasta" "$data/Tryp_Pig_Bov.fasta"
