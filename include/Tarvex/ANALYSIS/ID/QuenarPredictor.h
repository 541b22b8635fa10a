#pragma once

#include <Tarvex/ANALYSIS/ID/QuenarFragmentIon.h>
#include <Tarvex/ANALYSIS/ID/QuenarModelParameters.h>
#include <Tarvex/ANALYSIS/ID/QuenarModelTables.h>
#include <Tarvex/ANALYSIS/ID/QuenarPeptideSites.h>
#include <Tarvex/KERNEL/MSSpectrum.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace Tarvex
{
  /// The predictions of the Quenar fragmentation model from its parameters and its tables:
  /// the intensity of every ion from the two pathways, each a base intensity times the factors
  /// of the residue context, the position class and the basicity class, all estimated as the
  /// running sums shrunk towards the prior the parameters describe (docs/quenar-model.md).
  /// It refers to the parameters and tables it was made with, which must outlive it.
  class QuenarPredictor
  {
  public:
    /// Weight of the prior in the estimates, in observations of one ion.
    static constexpr double PRIOR_WEIGHT = 50.0;

    /// Meta values of predicted peaks.
    static constexpr const char* ION_TYPE = "IonType";          ///< "a", "b", "y" or "p"
    static constexpr const char* ION_POSITION = "IonPosition";  ///< residues in the fragment
    static constexpr const char* ION_CHARGE = "IonCharge";
    static constexpr const char* ION_LOSS = "IonLoss";          ///< "", "H2O", "NH3" or "H2O+NH3"
    static constexpr const char* ION_ISOTOPE = "IonIsotope";    ///< 0 for the monoisotopic peak

    /// With `precomputed` every estimate is worked out once here, so that predictions of many
    /// peptides (a search) cost a fraction; the parameters and tables must then not change
    /// while the predictor is used.
    QuenarPredictor(const QuenarModelParameters& parameters, const QuenarModelTables& tables, bool precomputed = false);

    /// The fragments predicted for `sequence` at `charge` (monoisotopic, within the m/z range)
    /// with their unscaled intensities, in site order; none for charge 0 or fewer than 2 residues.
    std::vector<std::pair<QuenarFragmentIon, double>> predictFragments(const AASequence& sequence, unsigned int charge) const;

    /// The predicted spectrum: intensities relative to the strongest (1), raised to the floor of
    /// their kind, with the isotope peaks, annotated and sorted by m/z. Throws
    /// Exception::IllegalArgument for charge 0 or an empty sequence.
    void spectrum(MSSpectrum<RichPeak1D>& spectrum, const AASequence& sequence, unsigned int charge) const;
    /// Every b and y ion of the predicted charges within the m/z range at intensity 1.
    void uniformSpectrum(MSSpectrum<RichPeak1D>& spectrum, const AASequence& sequence, unsigned int charge) const;

  private:
    /// Every estimate, in the cells of the tables (QuenarModelTables' indices).
    struct Estimates
    {
      std::vector<double> base, context, position, basicity;
    };
    void precompute_();
    double base_(int pathway, int kind, int charge_class, int charge) const;
    /// The estimates, from the precomputed ones where there are; `base` serves the computation
    /// without them.
    double positionFactor_(int pathway, int kind, int charge, int charge_class, int place, double base) const;
    double basicityFactor_(int pathway, int kind, int charge, int charge_class, int basicity, double base) const;

    double priorBase_(int kind, int charge) const;
    double priorFactor_(int pathway, int offset, int residue) const;
    double baseEstimate_(int pathway, int kind, int charge_class, int charge) const;
    double kindMean_(int pathway, int kind, int charge) const;
    double factorEstimate_(int pathway, int kind, int charge, int offset, int residue, double mean) const;
    double classEstimate_(const std::vector<QuenarModelTables::Sums>& table, size_t cell, int charge, double mean) const;
    double intensity_(const QuenarPeptideSites& sites, const QuenarFragmentIon& ion,
                      const std::array<double, QuenarFragmentIon::NUMBER_OF_PATHWAYS>& shares, int charge_class) const;
    static void fill_(MSSpectrum<RichPeak1D>& spectrum, const AASequence& sequence, unsigned int charge,
                      const std::vector<std::pair<QuenarFragmentIon, double>>& peaks);

    const QuenarModelParameters& parameters_;
    const QuenarModelTables& tables_;
    std::shared_ptr<const Estimates> estimates_;
  };
}
