#pragma once

#include <Tarvex/ANALYSIS/ID/QuenarModel.h>
#include <Tarvex/CHEMISTRY/ResidueModification.h>
#include <Tarvex/DATASTRUCTURES/DefaultParamHandler.h>
#include <Tarvex/KERNEL/MSSpectrum.h>
#include <Tarvex/METADATA/PeptideIdentification.h>

#include <map>
#include <vector>

namespace Tarvex
{
  /// Identifies one MS/MS spectrum among candidate peptides with the fragmentation model.
  ///
  /// The observed spectrum is binned at "peak_mass_tolerance" (bins 1.0005079 x the tolerance
  /// wide, offset by 0.4 of a bin, so that at 1 Da the bins follow the mass defect of peptide
  /// fragments), square-root scaled, normalised to 50 in each of ten m/z windows and made a
  /// cross-correlation profile: each bin less the mean of the 75 bins on either side, plus
  /// half its two neighbours when the bins are 0.5 wide or wider.
  ///
  /// Every candidate whose neutral mass (monoisotopic or average, with the fixed
  /// modifications) lies within "precursor_mass_tolerance" of the precursor's is pre-scored
  /// by the profile summed over its b and y ions (fragment charges 1 to max(1, z - 1)), each
  /// bin once. The "max_candidates" best are scored precisely: the model's predicted spectrum
  /// (every ion it predicts, at its predicted relative intensity) against the profile,
  /// scaled so that uniform intensities would give the pre-score. Scores are 0.005 x the
  /// profile sums, so higher is better; ties keep the candidates' order.
  ///
  /// With "use_evalue_scoring" 1 the hits of the spectrum are turned into E-values among
  /// themselves (QuenarScoring, lower is better).
  class FragPredictorSearch : public DefaultParamHandler
  {
  public:
    /// The score type of the engine's own scores.
    static constexpr const char* SCORE_TYPE = "Quenar";

    FragPredictorSearch();

    /// The model that predicts the candidates' spectra; not owned, it must outlive the searches.
    void setModel(const QuenarModel* model) { model_ = model; }

    /// Replaces the hits of `identification` by the candidates (sequence -> precursor charge)
    /// that pass the precursor mass, best first, ranked, with score type "Quenar" and the
    /// direction of the scores. Without a precursor or peaks the identification gets no hits.
    /// Throws Exception::IllegalArgument when no model is set and Exception::ParseError for a
    /// candidate sequence that is not a peptide.
    void getIdentification(const std::map<String, unsigned int>& candidates, PeptideIdentification& identification,
                           const MSSpectrum<RichPeak1D>& spectrum) const;

    /// The cross-correlation profile of a spectrum (index: bin()).
    std::vector<double> profile(const MSSpectrum<RichPeak1D>& spectrum) const;
    /// The bin of an m/z.
    long bin(double mz) const;
    /// The pre-score of `sequence` (fixed modifications applied) at `charge` against a profile.
    double preScore(const std::vector<double>& profile, const AASequence& sequence, unsigned int charge) const;
    /// The model's score of `sequence` at `charge` against a profile.
    double modelScore(const std::vector<double>& profile, const AASequence& sequence, unsigned int charge) const;
    /// `text` as a peptide with the fixed modifications applied.
    AASequence modifiedSequence(const String& text) const;

  protected:
    void updateMembers_() override;

  private:
    bool passesPrecursor_(const AASequence& sequence, double precursor_mz, unsigned int charge) const;

    const QuenarModel* model_ = nullptr;
    double precursor_tolerance_ = 2.0;
    double peak_tolerance_ = 1.0;
    double bin_width_ = 1.0005079;
    unsigned int max_candidates_ = 200;
    bool use_evalue_scoring_ = true;
    std::vector<const ResidueModification*> fixed_modifications_;
  };
}
