#pragma once

#include <Tarvex/ANALYSIS/ID/SuffixArrayPeptideFinder.h>
#include <Tarvex/METADATA/PeptideIdentification.h>

#include <map>
#include <vector>

namespace Tarvex::FragPredictorSearchAlgorithm
{
  /// The finder's answers by query mass.
  using CandidateTable = std::map<double, std::vector<SuffixArrayPeptideFinder::Candidate>>;

  /// The charges at which a precursor is searched.
  inline constexpr unsigned int MAX_SEARCH_CHARGE = 3;

  /// The query mass of a precursor m/z at `charge`: z * m - z (1 Da per charge, the finder's
  /// tolerance covers the difference to the proton's mass).
  double candidateMass(double precursor_mz, unsigned int charge);

  /// At most 39 residues, and at most one K or R followed by a residue other than P before
  /// the last residue.
  bool isTrypticCandidate(const String& sequence);

  /// The tryptic candidates of a precursor at charges 1 to 3, each sequence at the highest
  /// charge under which it was found.
  std::map<String, unsigned int> candidateMap(const CandidateTable& table, double precursor_mz);

  /// Gives every hit a peptide evidence per protein accession under which the table lists its
  /// (unmodified) sequence for this precursor; returns the accessions seen.
  StringList addPeptideEvidences(const CandidateTable& table, double precursor_mz, PeptideIdentification& identification);

  /// Keeps the first `max_hits` hits of every identification.
  void keepBestHits(std::vector<PeptideIdentification>& identifications, size_t max_hits);
}
