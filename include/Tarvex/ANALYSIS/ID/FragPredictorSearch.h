#pragma once

#include <Tarvex/ANALYSIS/ID/QuenarModel.h>
#include <Tarvex/ANALYSIS/ID/QuenarScoring.h>
#include <Tarvex/CHEMISTRY/ResidueMassTable.h>
#include <Tarvex/CHEMISTRY/ResidueModification.h>
#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>
#include <Tarvex/KERNEL/MSSpectrum.h>
#include <Tarvex/METADATA/PeptideIdentification.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace Tarvex
{
  /// Identifies one MS/MS spectrum among candidate peptides with the fragmentation model.
  ///
  /// The observed spectrum is binned at "peak_mass_tolerance" (bins 1.0005079 x the tolerance
  /// wide, offset by 0.4 of a bin, so that at 1 Da the bins follow the mass defect of peptide
  /// fragments), square-root scaled, normalised to 50 in each of ten m/z windows and made a
  /// cross-correlation profile: each bin less the mean of the 75 bins on either side, plus
  /// half its two neighbours when the bins are 0.5 wide or wider. The profile reaches only as
  /// far as the largest fragment a candidate can have (the heaviest candidate's mass plus a
  /// proton); peaks beyond it, and peaks that are not finite numbers, are left out.
  ///
  /// Every candidate whose neutral mass (monoisotopic or average, with the fixed
  /// modifications) lies within "precursor_mass_tolerance" of the precursor's is pre-scored
  /// by the profile summed over its b and y ions (fragment charges 1 to max(1, z - 1)), each
  /// bin once. Per precursor charge the "max_candidates" best are scored precisely: the
  /// model's predicted a, b and y ions and their losses weigh the profile, each by the weight
  /// of its series (b and y far above a ions and losses; halved per fragment charge above 1)
  /// times the square root of its intensity relative to the mean of its series: the model says
  /// which cleavages are strong, the series weights what a match tells candidates apart. The
  /// precursor's own losses are the same for every candidate and weigh nothing. The sum is
  /// scaled so that equal weights would give the pre-score. Scores are 0.005 x the profile
  /// sums, so higher is better; ties keep the candidates' order.
  ///
  /// Chance scores: the candidates of a charge other than its best are chance matches. When a
  /// charge has fewer than MIN_CHANCE_POOL candidates, distinct shuffles of its candidates'
  /// residues (the C-terminal one kept, so the mass stays; none equal to a candidate) are
  /// pre-scored beside them until it has that many or no new shuffle turns up. The model
  /// scores the "max_candidates" best candidates by pre-score, the hits, and the shuffles
  /// among the SHUFFLE_TAIL best of the pool; their scores (the best candidate's aside) are
  /// the tail of chance scores that QuenarScoring fits. The shuffles come from a generator seeded by
  /// the spectrum's number, so results do not depend on the order or the thread in which
  /// spectra are searched.
  ///
  /// With "use_evalue_scoring" 1 getIdentification turns the hits of the spectrum into E-values
  /// (QuenarScoring, lower is better) from its own chance scores.
  class FragPredictorSearch : public DefaultParamHandler
  {
  public:
    /// The score type of the engine's own scores.
    static constexpr const char* SCORE_TYPE = "Quenar";
    /// Candidates and shuffles per precursor charge that make a distribution of chance scores.
    static constexpr size_t MIN_CHANCE_POOL = 500;
    /// The best of a pool by pre-score whose shuffles get the model's score: the chance scores
    /// that the E-values fit ("global_linear_fitting_threshold" 0.1 of the pool) lie among them.
    static constexpr size_t SHUFFLE_TAIL = 100;

    /// A peak of an observed spectrum.
    struct Peak
    {
      float mz;
      float intensity;
    };

    /// A candidate of a spectrum: a peptide text (AASequence text, unmodified in the usual case)
    /// at a precursor charge, with a key of the caller's to name it in the result.
    struct Candidate
    {
      std::string_view sequence;
      unsigned int charge;
      size_t key;
    };

    /// What the search of one spectrum found.
    struct Result
    {
      struct Hit
      {
        size_t key;
        unsigned int charge;
        double score;
      };
      /// The best "max_candidates" candidates of each charge by the model's score, best first.
      std::vector<Hit> hits;
      /// The chance scores of each charge that has candidates.
      std::vector<QuenarScoring::ChanceScores> chance;
    };

    FragPredictorSearch();

    /// The model that predicts the candidates' spectra; not owned, it must outlive the searches
    /// and not change while it is set (its estimates are worked out here, once).
    void setModel(const QuenarModel* model);

    /// Replaces the hits of `identification` by the candidates (sequence -> precursor charge)
    /// that pass the precursor mass, best first, ranked, with score type "Quenar" and the
    /// direction of the scores. Without a precursor or peaks the identification gets no hits.
    /// Throws Exception::IllegalArgument when no model is set and Exception::ParseError for a
    /// candidate sequence that is not a peptide.
    void getIdentification(const std::map<String, unsigned int>& candidates, PeptideIdentification& identification,
                           const MSSpectrum<RichPeak1D>& spectrum) const;

    /// Searches one spectrum (its peaks, any order, and its precursor m/z) among `candidates`;
    /// `spectrum_number` seeds the shuffles. Candidates outside the precursor tolerance are
    /// left out. Thread-safe: searches of several spectra may run at once. Throws like
    /// getIdentification.
    Result search(const std::vector<Peak>& peaks, double precursor_mz, const std::vector<Candidate>& candidates,
                  uint64_t spectrum_number) const;

    /// The cross-correlation profile of peaks up to `highest_mz` (index: bin()); empty without
    /// a peak there.
    std::vector<double> profile(const std::vector<Peak>& peaks, double highest_mz) const;
    /// The bin of an m/z.
    long bin(double mz) const;
    /// `text` as a peptide with the fixed modifications applied.
    AASequence modifiedSequence(std::string_view text) const;
    /// The peaks of a spectrum as the search takes them.
    static std::vector<Peak> peaksOf(const MSSpectrum<RichPeak1D>& spectrum);

  protected:
    void updateMembers_() override;

  private:
    /// A candidate or shuffle as residue masses (fixed modifications applied).
    struct Chain
    {
      std::vector<double> residues;
      double n_term = 0.0;  ///< the N-terminal modification's mass
      double c_term = 0.0;  ///< the C-terminal modification's mass
      double mono_mass = 0.0;
      double average_mass = 0.0;
    };
    struct Scored;

    /// The chain of a candidate text; false for a text that names a residue without a mass.
    bool chain_(std::string_view text, Chain& chain) const;
    bool passesPrecursor_(const Chain& chain, double precursor_mz, unsigned int charge) const;
    double preScore_(const std::vector<double>& profile, const Chain& chain, unsigned int charge,
                     std::vector<long>& bins) const;
    double modelScore_(const std::vector<double>& profile, const AASequence& sequence, unsigned int charge) const;
    /// Adds distinct shuffles of the plain candidates until the pool of one charge is
    /// MIN_CHANCE_POOL large or no new one turns up.
    void addShuffles_(const std::vector<double>& profile, const std::vector<Candidate>& candidates,
                      std::vector<Scored>& scored, unsigned int charge, uint64_t seed) const;
    /// Model scores for the "max_candidates" best candidates and the shuffles among the
    /// SHUFFLE_TAIL best of the pool by pre-score.
    void modelScoreBest_(const std::vector<double>& profile, const std::vector<Candidate>& candidates,
                         std::vector<Scored>& scored, unsigned int charge) const;
    /// The hits and the chance scores of one charge into `result`.
    void collect_(const std::vector<Candidate>& candidates, const std::vector<Scored>& scored, unsigned int charge,
                  size_t real, Result& result) const;

    const QuenarModel* model_ = nullptr;
    std::shared_ptr<const QuenarPredictor> predictor_;
    double precursor_tolerance_ = 2.0;
    double peak_tolerance_ = 1.0;
    double bin_width_ = 1.0005079;
    unsigned int max_candidates_ = 200;
    bool use_evalue_scoring_ = true;
    std::vector<const ResidueModification*> fixed_modifications_;
    /// Residue masses with the fixed modifications.
    ResidueMassTable masses_;
  };
}
