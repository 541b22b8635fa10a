/*
 * Turns spectra and finder answers into engine candidates, and engine results into ranked peptide
 * identifications. searchSpectra copies out the MS2 spectra, candidateTable asks the finder by
 * mass, and candidatesOf reads that table for a single precursor. outcomeOf trims each engine
 * result, after which assignEValues fits slopes over all outcomes and reorders the hits within
 * each. accessionsOf and identificationOf then take hits from the front of that order. A peptide
 * index of the finder serves as the key of candidates and hits, so the same finder has to be used
 * from start to end.
 */
#include "FragPredictorSearchAlgorithm.h"

#include <Tarvex/METADATA/MetaValueKeys.h>

#include <algorithm>
#include <cmath>

namespace Tarvex::FragPredictorSearchAlgorithm
{
  namespace
  {
    constexpr size_t MAX_CANDIDATE_LENGTH = 39;
  }

  // The result doubles as the exact key of the candidate table. candidateTable and candidatesOf
  // must both go through this function, because a differently rounded double would miss the entry.
  // Example: m/z 500.5 at charge 2 gives 2 * 500.5 - 2 = 999.
  double candidateMass(double precursor_mz, unsigned int charge)
  {
    return charge * precursor_mz - charge;
  }

  bool isTrypticCandidate(std::string_view sequence)
  {
    if (sequence.size() > MAX_CANDIDATE_LENGTH) return false;
    size_t sites = 0;
    // Writing i + 1 < size() instead of i < size() - 1 keeps an empty sequence from wrapping
    // around, and leaves out the last residue, which has no successor. In AKPGRAK the first K
    // precedes P and does not count, R precedes A and counts, and the final K is never visited:
    // one site, accepted.
    for (size_t i = 0; i + 1 < sequence.size(); ++i)
    {
      if ((sequence[i] == 'K' || sequence[i] == 'R') && sequence[i + 1] != 'P') ++sites;
    }
    return sites <= 1;
  }

  std::vector<SearchSpectrum> searchSpectra(const PeakMap& experiment)
  {
    std::vector<SearchSpectrum> spectra;
    for (size_t k = 0; k < experiment.size(); ++k)
    {
      const MSSpectrum<Peak1D>& spectrum = experiment[k];
      if (spectrum.getMSLevel() != 2) continue;
      SearchSpectrum searched;
      // The position in the whole experiment, counting skipped spectra, so it can differ from the
      // index in the returned vector.
      searched.number = k;
      searched.rt = spectrum.getRT();
      searched.native_id = spectrum.getNativeID();
      searched.has_precursor = !spectrum.getPrecursors().empty();
      // With several precursors the first one counts. Without any, precursor_mz stays 0.0 and
      // has_precursor is what tells the two cases apart.
      if (searched.has_precursor) searched.precursor_mz = spectrum.getPrecursors().front().getMZ();
      searched.peaks.reserve(spectrum.size());
      for (const Peak1D& peak : spectrum)
      {
        searched.peaks.push_back(FragPredictorSearch::Peak{float(peak.getMZ()), float(peak.getIntensity())});
      }
      spectra.push_back(std::move(searched));
    }
    return spectra;
  }

  CandidateTable candidateTable(const SuffixArrayPeptideFinder& finder, const std::vector<double>& precursor_mzs)
  {
    std::vector<double> masses;
    for (double precursor_mz : precursor_mzs)
    {
      for (unsigned int charge = 1; charge <= MAX_SEARCH_CHARGE; ++charge) masses.push_back(candidateMass(precursor_mz, charge));
    }
    // The map would order its keys anyway; sorting here fixes the order in which the finder is
    // queried.
    std::sort(masses.begin(), masses.end());
    CandidateTable table;
    for (double mass : masses)
    {
      // Equal masses, from repeated precursors for instance, share one entry and cost one finder
      // query. The entry is created empty and filled in place.
      auto [entry, added] = table.try_emplace(mass);
      if (added) finder.findPeptides(mass, entry->second);
    }
    return table;
  }

  std::vector<FragPredictorSearch::Candidate> candidatesOf(const SuffixArrayPeptideFinder& finder,
                                                           const CandidateTable& table, double precursor_mz)
  {
    std::vector<std::pair<SuffixArrayPeptideFinder::PeptideIndex, unsigned int>> found;
    for (unsigned int charge = 1; charge <= MAX_SEARCH_CHARGE; ++charge)
    {
      auto entry = table.find(candidateMass(precursor_mz, charge));
      // A precursor that was not given to candidateTable finds no entry and gets no candidates;
      // the finder is not asked again here.
      if (entry == table.end()) continue;
      for (SuffixArrayPeptideFinder::PeptideIndex peptide : entry->second)
      {
        if (isTrypticCandidate(finder.getSequence(peptide))) found.emplace_back(peptide, charge);
      }
    }
    // A peptide found under several charges is searched at the highest.
    std::sort(found.begin(), found.end());
    std::vector<FragPredictorSearch::Candidate> candidates;
    for (size_t i = 0; i < found.size(); ++i)
    {
      // Pairs sort by peptide, then charge, so the last pair of a run has the highest charge and
      // the earlier ones are skipped. Example: (7,1), (7,3), (9,2) leaves peptide 7 at charge 3
      // and peptide 9 at charge 2.
      if (i + 1 < found.size() && found[i + 1].first == found[i].first) continue;
      candidates.push_back(FragPredictorSearch::Candidate{finder.getSequence(found[i].first), found[i].second, found[i].first});
    }
    return candidates;
  }

  SpectrumOutcome outcomeOf(const FragPredictorSearch::Result& result, size_t candidates, size_t max_hits,
                            const QuenarScoring& scoring)
  {
    SpectrumOutcome outcome;
    outcome.candidates = candidates;
    for (const QuenarScoring::ChanceScores& chance : result.chance) outcome.lines.push_back(scoring.tailLine(chance));
    std::map<unsigned int, size_t> kept;
    for (const FragPredictorSearch::Result::Hit& hit : result.hits)
    {
      // The counter starts at 0 for a new charge, so each charge has its own quota. With max_hits
      // 2, a third hit of charge 2 is dropped while the first of charge 3 is still kept. The hits
      // kept are the first in the engine's order, so they are the best only if that order is best
      // first.
      if (kept[hit.charge]++ >= max_hits) continue;
      auto chance = std::find_if(result.chance.begin(), result.chance.end(),
                                 [&](const QuenarScoring::ChanceScores& c) { return c.charge == hit.charge; });
      // A charge without chance scores has nothing to compare with, and its hits get 1.0.
      const double empirical = chance == result.chance.end() ? 1.0 : QuenarScoring::empiricalEValue(*chance, hit.score);
      outcome.hits.push_back(SpectrumOutcome::Hit{hit, empirical});
    }
    return outcome;
  }

  // Needs all outcomes in a single call, since the slopes are fitted to their lines together. It
  // uses up the lines and appends to e_values, so it is meant to run once on a set of outcomes.
  void assignEValues(std::vector<SpectrumOutcome>& outcomes, const QuenarScoring& scoring)
  {
    // These pointers refer into the outcomes' own line vectors, so the fit has to be finished
    // before the loop below clears them.
    std::vector<const QuenarScoring::TailLine*> lines;
    for (const SpectrumOutcome& outcome : outcomes)
    {
      for (const QuenarScoring::TailLine& line : outcome.lines) lines.push_back(&line);
    }
    const QuenarScoring::ChargeSlopes slopes = scoring.fitSlopes(lines);
    static const QuenarScoring::TailLine no_line;
    for (SpectrumOutcome& outcome : outcomes)
    {
      std::vector<std::pair<double, SpectrumOutcome::Hit>> ranked;
      for (const SpectrumOutcome::Hit& hit : outcome.hits)
      {
        auto line = std::find_if(outcome.lines.begin(), outcome.lines.end(),
                                 [&](const QuenarScoring::TailLine& l) { return l.charge == hit.found.charge; });
        // A hit whose charge has no line is evaluated with a default-constructed one, alongside
        // its empirical E-value.
        const QuenarScoring::TailLine& of_charge = line == outcome.lines.end() ? no_line : *line;
        ranked.emplace_back(scoring.eValue(of_charge, slopes, hit.found.score, hit.empirical_e_value), hit);
      }
      // Stable, so hits with equal E-values keep the order they had in the outcome.
      std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      outcome.hits.clear();
      outcome.lines.clear();
      outcome.lines.shrink_to_fit();
      for (auto& [e_value, hit] : ranked)
      {
        // Both vectors are filled in step, which keeps e_values[h] the value of hits[h];
        // identificationOf relies on this.
        outcome.hits.push_back(hit);
        outcome.e_values.push_back(e_value);
      }
    }
  }

  std::set<String> accessionsOf(const std::vector<SpectrumOutcome>& outcomes, const SuffixArrayPeptideFinder& finder,
                                size_t max_hits)
  {
    std::set<String> accessions;
    for (const SpectrumOutcome& outcome : outcomes)
    {
      // Here max_hits counts over all charges, whereas outcomeOf applies its limit per charge. An
      // outcome trimmed to 1 hit per charge can hold three hits, and a limit of 1 uses just the
      // first. To cover the same proteins as identificationOf, call this with the same limit and
      // the same hit order.
      for (size_t h = 0; h < outcome.hits.size() && h < max_hits; ++h)
      {
        const auto peptide = static_cast<SuffixArrayPeptideFinder::PeptideIndex>(outcome.hits[h].found.key);
        for (const PeptideEvidence& evidence : finder.getEvidences(peptide)) accessions.insert(evidence.getProteinAccession());
      }
    }
    return accessions;
  }

  PeptideIdentification identificationOf(const SearchSpectrum& spectrum, const SpectrumOutcome& outcome,
                                         const SuffixArrayPeptideFinder& finder, const FragPredictorSearch& engine,
                                         size_t max_hits, bool e_values)
  {
    PeptideIdentification identification;
    identification.setRT(spectrum.rt);
    // Without a precursor the m/z is left unset instead of being written as 0.0.
    if (spectrum.has_precursor) identification.setMZ(spectrum.precursor_mz);
    if (!spectrum.native_id.empty()) identification.setMetaValue(MetaValueKeys::spectrum_reference, spectrum.native_id);
    identification.setScoreType(e_values ? "E-value" : FragPredictorSearch::SCORE_TYPE);
    // The direction has to change with the score type: a low E-value is good, a high engine score
    // is good.
    identification.setHigherScoreBetter(!e_values);
    std::vector<PeptideHit> hits;
    for (size_t h = 0; h < outcome.hits.size() && h < max_hits; ++h)
    {
      const FragPredictorSearch::Result::Hit& found = outcome.hits[h].found;
      const auto peptide = static_cast<SuffixArrayPeptideFinder::PeptideIndex>(found.key);
      // With e_values set, assignEValues must have run, since the vector is indexed by hit
      // position. Ranks start at 1 and follow the stored order.
      PeptideHit hit(e_values ? outcome.e_values[h] : found.score, unsigned(h + 1), int(found.charge),
                     engine.modifiedSequence(finder.getSequence(peptide)));
      if (e_values) hit.setMetaValue(QuenarScoring::ENGINE_SCORE, found.score);
      hit.setPeptideEvidences(finder.getEvidences(peptide));
      hits.push_back(std::move(hit));
    }
    identification.setHits(hits);
    return identification;
  }
}
