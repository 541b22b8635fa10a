/*
 * Connects the finder's candidates, stored by mass, with the spectra being searched. candidateMap
 * picks the sequences to score for one precursor, and addPeptideEvidences later goes back to the
 * same table entries to give the resulting hits their protein accessions. Both try every charge up
 * to the limit and skip masses that have no entry.
 */
#include "FragPredictorSearchAlgorithm.h"

#include <set>

namespace Tarvex::FragPredictorSearchAlgorithm
{
  namespace
  {
    constexpr size_t MAX_CANDIDATE_LENGTH = 39;

    const std::vector<SuffixArrayPeptideFinder::Candidate>* lookUp(const CandidateTable& table, double mass)
    {
      // Keys are compared as exact doubles, so a mass finds its entry only if it was computed by
      // candidateMass from the same m/z and charge.
      auto found = table.find(mass);
      return found == table.end() ? nullptr : &found->second;
    }
  }

  double candidateMass(double precursor_mz, unsigned int charge)
  {
    // One mass unit is taken off per charge: m/z 500.5 at charge 2 gives 1001 - 2 = 999.
    return charge * precursor_mz - charge;
  }

  bool isTrypticCandidate(const String& sequence)
  {
    if (sequence.size() > MAX_CANDIDATE_LENGTH) return false;
    size_t sites = 0;
    // The last residue is never counted, and writing i + 1 keeps an empty sequence from wrapping
    // around. AKPGRAK has one site (R before A, as K before P does not count) and passes; AKGRAK
    // has two and fails.
    for (size_t i = 0; i + 1 < sequence.size(); ++i)
    {
      if ((sequence[i] == 'K' || sequence[i] == 'R') && sequence[i + 1] != 'P') ++sites;
    }
    return sites <= 1;
  }

  std::map<String, unsigned int> candidateMap(const CandidateTable& table, double precursor_mz)
  {
    std::map<String, unsigned int> candidates;
    for (unsigned int charge = 1; charge <= MAX_SEARCH_CHARGE; ++charge)
    {
      const auto* found = lookUp(table, candidateMass(precursor_mz, charge));
      if (found == nullptr) continue;
      for (const SuffixArrayPeptideFinder::Candidate& candidate : *found)
      {
        const String& sequence = candidate.first.second;
        // A sequence found at several charges keeps the highest, because later rounds overwrite
        // earlier ones.
        if (isTrypticCandidate(sequence)) candidates[sequence] = charge;
      }
    }
    return candidates;
  }

  StringList addPeptideEvidences(const CandidateTable& table, double precursor_mz, PeptideIdentification& identification)
  {
    std::map<String, std::set<String>> accessions_of;
    for (unsigned int charge = 1; charge <= MAX_SEARCH_CHARGE; ++charge)
    {
      const auto* found = lookUp(table, candidateMass(precursor_mz, charge));
      if (found == nullptr) continue;
      for (const SuffixArrayPeptideFinder::Candidate& candidate : *found)
      {
        for (const String& accession : SuffixArrayPeptideFinder::getAccessions(candidate))
        {
          accessions_of[candidate.first.second].insert(accession);
        }
      }
    }
    std::set<String> seen;
    for (PeptideHit& hit : identification.getHits())
    {
      // Hits may carry modifications while the map is keyed by the finder's plain sequences, so
      // the modifications are removed for the lookup.
      auto found = accessions_of.find(hit.getSequence().toUnmodifiedString());
      if (found == accessions_of.end()) continue;
      for (const String& accession : found->second)
      {
        hit.addPeptideEvidence(PeptideEvidence(accession));
        seen.insert(accession);
      }
    }
    return StringList(seen.begin(), seen.end());
  }

  void keepBestHits(std::vector<PeptideIdentification>& identifications, size_t max_hits)
  {
    for (PeptideIdentification& identification : identifications)
    {
      std::vector<PeptideHit>& hits = identification.getHits();
      // Hits are dropped from the end, so the lists must already be ordered best first.
      if (hits.size() > max_hits) hits.resize(max_hits);
    }
  }
}
