#pragma once

#include <Tarvex/ANALYSIS/ID/FragPredictorSearch.h>
#include <Tarvex/ANALYSIS/ID/QuenarScoring.h>
#include <Tarvex/ANALYSIS/ID/SuffixArrayPeptideFinder.h>
#include <Tarvex/KERNEL/MSExperiment.h>
#include <Tarvex/METADATA/PeptideIdentification.h>

#include <map>
#include <set>
#include <vector>

namespace Tarvex::FragPredictorSearchAlgorithm
{
  /// The finder's answers by query mass.
  using CandidateTable = std::map<double, std::vector<SuffixArrayPeptideFinder::PeptideIndex>>;

  /// The charges at which a precursor is searched.
  inline constexpr unsigned int MAX_SEARCH_CHARGE = 3;
  /// How much wider the finder's window is than the precursor tolerance: the query masses
  /// count 1 Da per charge, the engine's test the proton's 1.00728 Da.
  inline constexpr double QUERY_SLACK = 0.01 * MAX_SEARCH_CHARGE;

  /// The query mass of a precursor m/z at `charge`: z * m - z (1 Da per charge, the finder's
  /// tolerance covers the difference to the proton's mass).
  double candidateMass(double precursor_mz, unsigned int charge);

  /// At most 39 residues, and at most one K or R followed by a residue other than P before
  /// the last residue.
  bool isTrypticCandidate(std::string_view sequence);

  /// A searched spectrum as the search keeps it: what the identification needs and the peaks.
  struct SearchSpectrum
  {
    size_t number = 0;      ///< in the input file
    double rt = 0.0;
    double precursor_mz = 0.0;
    bool has_precursor = false;
    String native_id;
    std::vector<FragPredictorSearch::Peak> peaks;
  };

  /// The MS2 spectra of `experiment` in order (MS level 0 must have been made 2 before).
  std::vector<SearchSpectrum> searchSpectra(const PeakMap& experiment);

  /// The finder's answers for the masses of precursors at charges 1 to 3, asked in ascending
  /// order.
  CandidateTable candidateTable(const SuffixArrayPeptideFinder& finder, const std::vector<double>& precursor_mzs);

  /// The tryptic candidates of a precursor at charges 1 to 3, each peptide once, at the highest
  /// charge under which it was found; the key of a candidate is its peptide in the finder.
  std::vector<FragPredictorSearch::Candidate> candidatesOf(const SuffixArrayPeptideFinder& finder,
                                                           const CandidateTable& table, double precursor_mz);

  /// What the search keeps of one spectrum until the E-values: the best hits of each charge
  /// (keys: the finder's peptides) with their empirical E-values, and the line of each charge's
  /// chance scores.
  struct SpectrumOutcome
  {
    struct Hit
    {
      FragPredictorSearch::Result::Hit found;
      double empirical_e_value = 0.0;
    };
    size_t candidates = 0;
    std::vector<Hit> hits;
    std::vector<QuenarScoring::TailLine> lines;
    /// The hits' E-values once assigned (assignEValues), in the order of the hits.
    std::vector<double> e_values;
  };

  /// The engine's result cut to the best `max_hits` hits of each charge, its chance scores
  /// reduced to what the E-values need.
  SpectrumOutcome outcomeOf(const FragPredictorSearch::Result& result, size_t candidates, size_t max_hits,
                            const QuenarScoring& scoring);

  /// Turns the hits of every outcome into E-values (lower is better), best first.
  void assignEValues(std::vector<SpectrumOutcome>& outcomes, const QuenarScoring& scoring);

  /// The accessions of the proteins of the first `max_hits` hits of every outcome.
  std::set<String> accessionsOf(const std::vector<SpectrumOutcome>& outcomes, const SuffixArrayPeptideFinder& finder,
                                size_t max_hits);

  /// The identification of a spectrum: its first `max_hits` hits with the sequences (fixed
  /// modifications applied) and evidences of the finder's peptides, RT, m/z and the native ID
  /// as "spectrum_reference". With `e_values` the hits' scores are E-values and their engine
  /// scores become the meta value "quenar_score".
  PeptideIdentification identificationOf(const SearchSpectrum& spectrum, const SpectrumOutcome& outcome,
                                         const SuffixArrayPeptideFinder& finder, const FragPredictorSearch& engine,
                                         size_t max_hits, bool e_values);
}
