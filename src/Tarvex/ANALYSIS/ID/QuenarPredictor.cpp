/*
 * Predicts fragment intensities from trained sums and turns them into annotated spectra. An ion's
 * intensity is a base value times factors for the residues around the bond, the fragment's
 * position and its basicity, summed over the fragmentation pathways with shares that follow from
 * proton mobility. Each estimate is pulled towards a prior, so sparse cells stay usable. The
 * estimates are either computed once at construction or evaluated on demand with the same
 * formulas. Raw predictions are then scaled to the strongest ion, spread over isotopes and written
 * out sorted by m/z; the uniform spectrum uses the same fragment list without the model.
 */
#include <Tarvex/ANALYSIS/ID/QuenarPredictor.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/MSPFile.h>

#include <algorithm>
#include <cmath>

namespace Tarvex
{
  namespace
  {
    using Ion = QuenarFragmentIon;
    using Tables = QuenarModelTables;

    // In dalton, so neighbouring isotope peaks of a charge 2 ion lie about 0.5017 apart in m/z.
    constexpr double isotope_spacing = 1.0033548378;
    /// Averagine: the mean number of heavy isotopes per dalton of peptide mass.
    constexpr double heavy_isotopes_per_dalton = 1.0 / 1800.0;
    /// Prior base intensities relative to the mean intensity of a spectrum's predicted ions.
    const std::array<double, Ion::NUMBER_OF_ION_KINDS> kind_priors = {1.5, 2.0, 0.25, 0.2, 0.15,
                                                                        0.25, 0.15, 1.5, 0.5, 0.25};

    // Guards the spectrum builders, whereas predictFragments returns an empty list for such input.
    // A single residue passes and leads to a spectrum with a precursor but no peaks.
    void refuseUnpredictable(const AASequence& sequence, unsigned int charge)
    {
      if (charge == 0 || sequence.empty())
        throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                         "a spectrum needs a sequence and a precursor charge of at least 1");
    }
  }

  QuenarPredictor::QuenarPredictor(const QuenarModelParameters& parameters, const QuenarModelTables& tables,
                                   bool precomputed)
      : parameters_(parameters), tables_(tables)
  {
    if (precomputed) precompute_();
  }

  void QuenarPredictor::precompute_()
  {
    // The loops call the estimate functions directly, not the cached lookups, and estimates_ is
    // set only after they finish, so no lookup meets a half-filled table.
    auto estimates = std::make_shared<Estimates>();
    estimates->base.resize(Tables::BASE_CELLS);
    // Starts at the neutral factor 1 because the loop below visits only offsets within
    // model_depth; cells further out keep this value.
    estimates->context.resize(Tables::CONTEXT_CELLS, 1.0);
    estimates->position.resize(Tables::POSITION_CELLS);
    estimates->basicity.resize(Tables::BASICITY_CELLS);
    for (int pathway = 0; pathway < Tables::PATHWAYS; ++pathway)
    {
      for (int kind = 0; kind < Tables::KINDS; ++kind)
      {
        // Untrained charges are filled as well, with their priors, because the cached lookups do
        // not test isTrainedCharge.
        for (int charge = 1; charge <= Tables::CHARGES; ++charge)
        {
          // Context cells are not split by precursor charge class, so they are measured against
          // the mean over all classes; position and basicity cells are split and use the base of
          // their own class.
          const double mean = kindMean_(pathway, kind, charge);
          for (int offset = -parameters_.model_depth; offset < parameters_.model_depth; ++offset)
          {
            for (int residue = 0; residue < Tables::NUMBER_OF_RESIDUE_SYMBOLS; ++residue)
              estimates->context[Tables::contextIndex(pathway, kind, charge, offset, residue)] =
                  factorEstimate_(pathway, kind, charge, offset, residue, mean);
          }
          for (int charge_class = 0; charge_class < Tables::NUMBER_OF_CHARGE_CLASSES; ++charge_class)
          {
            const double base = baseEstimate_(pathway, kind, charge_class, charge);
            estimates->base[Tables::baseIndex(pathway, kind, charge_class, charge)] = base;
            for (int place = 0; place < Tables::NUMBER_OF_POSITION_CLASSES; ++place)
            {
              const size_t cell = Tables::positionIndex(pathway, kind, charge, charge_class, place);
              estimates->position[cell] = classEstimate_(tables_.position, cell, charge, base);
            }
            for (int basicity = 0; basicity < Tables::NUMBER_OF_BASICITY_CLASSES; ++basicity)
            {
              const size_t cell = Tables::basicityIndex(pathway, kind, charge, charge_class, basicity);
              estimates->basicity[cell] = classEstimate_(tables_.basicity, cell, charge, base);
            }
          }
        }
      }
    }
    estimates_ = std::move(estimates);
  }

  // Both branches give the same number, since precompute_ stores the result of baseEstimate_ in
  // this very cell.
  double QuenarPredictor::base_(int pathway, int kind, int charge_class, int charge) const
  {
    if (estimates_) return estimates_->base[Tables::baseIndex(pathway, kind, charge_class, charge)];
    return baseEstimate_(pathway, kind, charge_class, charge);
  }

  // On demand, `base` must be the base intensity for the same pathway, kind, charge and charge
  // class, because the factor is relative to it. With stored estimates it is ignored, the division
  // having been done in precompute_.
  double QuenarPredictor::positionFactor_(int pathway, int kind, int charge, int charge_class, int place, double base) const
  {
    const size_t cell = Tables::positionIndex(pathway, kind, charge, charge_class, place);
    return estimates_ ? estimates_->position[cell] : classEstimate_(tables_.position, cell, charge, base);
  }

  double QuenarPredictor::basicityFactor_(int pathway, int kind, int charge, int charge_class, int basicity,
                                          double base) const
  {
    const size_t cell = Tables::basicityIndex(pathway, kind, charge, charge_class, basicity);
    return estimates_ ? estimates_->basicity[cell] : classEstimate_(tables_.basicity, cell, charge, base);
  }

  // Falls geometrically with fragment charge: a kind prior of 2.0 and a loss factor of 0.5 give
  // 2.0, 1.0 and 0.5 for charges 1 to 3.
  double QuenarPredictor::priorBase_(int kind, int charge) const
  {
    return kind_priors[kind] * std::pow(parameters_.charge_loss_factor, charge - 1);
  }

  double QuenarPredictor::priorFactor_(int pathway, int offset, int residue) const
  {
    // Offset 0 is the residue C-terminal to the cleaved bond, -1 the one N-terminal to it.
    if (pathway == Ion::CHARGE_DIRECTED)
    {
      // Residues are numbered from 'A', so P is 15. Cleavage before proline is favoured and
      // cleavage after it suppressed; between two prolines the two priors multiply to 4.0 * 0.25 =
      // 1.
      if (offset == 0 && residue == 'P' - 'A') return 4.0;
      if (offset == -1 && residue == 'P' - 'A') return 0.25;
      return 1.0;
    }
    // Outside the charge-directed pathway, only a D or E just before the bond raises the prior: an
    // activation of 0.2 gives 1 / 0.8 = 1.25. The parameter must stay below 1, where the quotient
    // would have no finite value.
    if (offset == -1 && (residue == 'D' - 'A' || residue == 'E' - 'A'))
      return 1.0 / (1.0 - parameters_.side_chain_activation);
    return 1.0;
  }

  // A weighted mean in which the prior counts as PRIOR_WEIGHT further observations. An empty cell
  // returns exactly the prior, and growing training weight moves the result towards the observed
  // mean. If PRIOR_WEIGHT were 10, a prior of 2 and an intensity of 30 over weight 10 would give
  // 50 / 20 = 2.5.
  double QuenarPredictor::baseEstimate_(int pathway, int kind, int charge_class, int charge) const
  {
    const double prior = priorBase_(kind, charge);
    if (!parameters_.isTrainedCharge(charge)) return prior;
    const Tables::Sums& sums = tables_.base[Tables::baseIndex(pathway, kind, charge_class, charge)];
    return (sums.intensity + PRIOR_WEIGHT * prior) / (sums.weight + PRIOR_WEIGHT);
  }

  // Sums intensity and weight over the charge classes before dividing, so well-observed classes
  // count more and the prior enters once rather than once per class.
  double QuenarPredictor::kindMean_(int pathway, int kind, int charge) const
  {
    const double prior = priorBase_(kind, charge);
    if (!parameters_.isTrainedCharge(charge)) return prior;
    double intensity = 0.0, weight = 0.0;
    for (int charge_class = 0; charge_class < Tables::NUMBER_OF_CHARGE_CLASSES; ++charge_class)
    {
      const Tables::Sums& sums = tables_.base[Tables::baseIndex(pathway, kind, charge_class, charge)];
      intensity += sums.intensity;
      weight += sums.weight;
    }
    return (intensity + PRIOR_WEIGHT * prior) / (weight + PRIOR_WEIGHT);
  }

  double QuenarPredictor::factorEstimate_(int pathway, int kind, int charge, int offset, int residue, double mean) const
  {
    // Beyond the termini the fragment's position class speaks.
    if (residue == Tables::TERMINUS_SYMBOL) return 1.0;
    const double prior = priorFactor_(pathway, offset, residue);
    // A mean close to zero would blow up the quotient below, so the prior factor stands in for it.
    if (!parameters_.isTrainedCharge(charge) || mean <= 1e-12) return prior;
    const Tables::Sums& sums = tables_.context[Tables::contextIndex(pathway, kind, charge, offset, residue)];
    // Shrinks the cell's intensity towards prior * mean, then divides by the mean to leave a
    // factor; an empty cell thus returns the prior itself. Dropping either use of the mean would
    // mix intensities with ratios.
    return (sums.intensity + PRIOR_WEIGHT * prior * mean) / (sums.weight + PRIOR_WEIGHT) / mean;
  }

  // Works as factorEstimate_ does with a prior factor of 1, so an unobserved position or basicity
  // class leaves the intensity unchanged.
  double QuenarPredictor::classEstimate_(const std::vector<Tables::Sums>& table, size_t cell, int charge, double mean) const
  {
    if (!parameters_.isTrainedCharge(charge) || mean <= 1e-12) return 1.0;
    const Tables::Sums& sums = table[cell];
    return (sums.intensity + PRIOR_WEIGHT * mean) / (sums.weight + PRIOR_WEIGHT) / mean;
  }

  double QuenarPredictor::intensity_(const QuenarPeptideSites& sites, const QuenarFragmentIon& ion,
                                     const std::array<double, Ion::NUMBER_OF_PATHWAYS>& shares, int charge_class) const
  {
    double intensity = 0.0;
    // Must return before the site lookups, as these ions have no broken bond. Their base is read
    // from the cell for charge 1 whatever charge the ion carries.
    if (Ion::isPrecursorKind(ion.kind))
    {
      // The precursor's losses depend on no cleavage site: one base intensity per charge class.
      for (int pathway = 0; pathway < Ion::NUMBER_OF_PATHWAYS; ++pathway)
        if (shares[pathway] > 0.0) intensity += shares[pathway] * base_(pathway, ion.kind, charge_class, 1);
      return intensity;
    }
    // The residues around the bond and the fragment's classes, the same for both pathways.
    const long long cleavage = sites.cleavage(ion);
    const int depth = parameters_.model_depth;
    std::array<int, Tables::OFFSETS> symbols{};
    // With depth 2, offsets -2 to 1 fill slots 0 to 3, and slots 1 and 2 are the residues beside
    // the bond. The array has OFFSETS slots, so 2 * depth must not exceed that. Near a terminus
    // the requested position can lie outside the sequence.
    for (int offset = -depth; offset < depth; ++offset) symbols[size_t(offset + depth)] = sites.symbol(cleavage + offset);
    const int place = sites.positionClass(ion.position);
    const int basicity = sites.basicityClass(ion.kind, ion.position);
    for (int pathway = 0; pathway < Ion::NUMBER_OF_PATHWAYS; ++pathway)
    {
      if (shares[pathway] <= 0.0) continue;
      double factor = 1.0;
      if (estimates_)
      {
        // The cells of one pathway, kind and charge lie offset after offset.
        const double* cells = &estimates_->context[Tables::contextIndex(pathway, ion.kind, ion.charge, -depth, 0)];
        // Stepping by the number of residue symbols moves one offset on. This depends on the
        // layout of contextIndex, with the residue varying fastest and the offset next, and must
        // change along with it.
        for (int k = 0; k < 2 * depth; ++k) factor *= cells[k * Tables::NUMBER_OF_RESIDUE_SYMBOLS + symbols[size_t(k)]];
      }
      else
      {
        const double mean = kindMean_(pathway, ion.kind, ion.charge);
        for (int k = 0; k < 2 * depth; ++k)
          factor *= factorEstimate_(pathway, ion.kind, ion.charge, k - depth, symbols[size_t(k)], mean);
      }
      // The fragment classes are kept per precursor charge class, so they scale that class's base.
      const double base = base_(pathway, ion.kind, charge_class, ion.charge);
      factor *= positionFactor_(pathway, ion.kind, ion.charge, charge_class, place, base);
      factor *= basicityFactor_(pathway, ion.kind, ion.charge, charge_class, basicity, base);
      // The floor applies to the product of all factors, before base and share, so several
      // unfavourable factors together cannot push an ion below this part of its base.
      factor = std::max(factor, parameters_.min_enhancement_factor);
      intensity += shares[pathway] * base * factor;
    }
    return intensity;
  }

  std::vector<std::pair<QuenarFragmentIon, double>> QuenarPredictor::predictFragments(const AASequence& sequence,
                                                                                      unsigned int charge) const
  {
    std::vector<std::pair<Ion, double>> predicted;
    // Has to come before chargeClass, which would turn charge 0 into index -1. Fewer than two
    // residues leave no bond to break.
    if (charge == 0 || sequence.size() < 2) return predicted;
    const QuenarPeptideSites sites(sequence);
    const auto shares = parameters_.pathwayShares(sites.protonMobility(charge));
    const int charge_class = Tables::chargeClass(charge);
    for (const Ion& ion :
         sites.fragments(parameters_.lower_mz, parameters_.upper_mz, parameters_.highestFragmentCharge(charge), charge))
      predicted.emplace_back(ion, intensity_(sites, ion, shares, charge_class));
    return predicted;
  }

  void QuenarPredictor::fill_(MSSpectrum<RichPeak1D>& spectrum, const AASequence& sequence, unsigned int charge,
                              const std::vector<std::pair<QuenarFragmentIon, double>>& peaks)
  {
    spectrum.clear(false);
    spectrum.setMSLevel(2);
    Precursor precursor;
    precursor.setMZ(sequence.getMZ(static_cast<int>(charge)));
    precursor.setCharge(static_cast<int>(charge));
    spectrum.setPrecursors({precursor});
    for (const auto& [ion, intensity] : peaks)
    {
      // Intensities are narrowed to float here, having been double precision up to this point.
      RichPeak1D peak(ion.mz, static_cast<float>(intensity));
      peak.setMetaValue(ION_TYPE, ion.ionType());
      peak.setMetaValue(ION_POSITION, static_cast<long long>(ion.position));
      peak.setMetaValue(ION_CHARGE, ion.charge);
      peak.setMetaValue(ION_LOSS, ion.loss());
      peak.setMetaValue(ION_ISOTOPE, ion.isotope);
      peak.setMetaValue(MSPFile::PEAK_ANNOTATION, ion.annotation());
      spectrum.push_back(peak);
    }
    // Peaks arrive ion by ion, isotopes together, and thus out of m/z order. The stable sort keeps
    // peaks of equal m/z in the order they were generated, which makes the output reproducible.
    std::stable_sort(spectrum.begin(), spectrum.end(),
                     [](const RichPeak1D& a, const RichPeak1D& b) { return a.getMZ() < b.getMZ(); });
  }

  void QuenarPredictor::spectrum(MSSpectrum<RichPeak1D>& spectrum, const AASequence& sequence, unsigned int charge) const
  {
    refuseUnpredictable(sequence, charge);
    const auto predicted = predictFragments(sequence, charge);
    double strongest = 0.0;
    for (const auto& entry : predicted) strongest = std::max(strongest, entry.second);
    std::vector<std::pair<Ion, double>> peaks;
    for (const auto& [ion, intensity] : predicted)
    {
      // Scales to the strongest ion and lifts weak ions to the minimum of their kind. If every
      // prediction is 0, these minima alone decide which ions appear; an ion still at 0 is
      // dropped.
      const double relative = std::max(strongest > 0.0 ? intensity / strongest : 0.0, parameters_.min_intensity[ion.kind]);
      if (relative <= 0.0) continue;
      // m/z times charge approximates the fragment's mass: 900 at charge 2 gives 1800 / 1800 = 1
      // expected heavy isotope.
      const double lambda = ion.mz * ion.charge * heavy_isotopes_per_dalton;
      double share = 1.0;
      for (int isotope = 0; isotope < parameters_.max_isotope; ++isotope)
      {
        // Builds the Poisson terms lambda^k / k! step by step, without the common factor
        // exp(-lambda), so the monoisotopic peak keeps its relative intensity. For lambda = 2 the
        // shares are 1, 2, 2 and 1.33, so isotope peaks of heavy fragments can exceed it.
        if (isotope > 0) share *= lambda / isotope;
        Ion peak = ion;
        peak.isotope = isotope;
        peak.mz = ion.mz + isotope * isotope_spacing / ion.charge;
        // m/z only grows with the isotope number, so all later peaks would lie above the limit
        // too.
        if (peak.mz > parameters_.upper_mz) break;
        peaks.emplace_back(peak, relative * share);
      }
    }
    fill_(spectrum, sequence, charge, peaks);
  }

  void QuenarPredictor::uniformSpectrum(MSSpectrum<RichPeak1D>& spectrum, const AASequence& sequence, unsigned int charge) const
  {
    refuseUnpredictable(sequence, charge);
    std::vector<std::pair<Ion, double>> peaks;
    const QuenarPeptideSites sites(sequence);
    // The final 0 suppresses the precursor losses, while the highest fragment charge still follows
    // from the real precursor charge.
    for (const Ion& ion : sites.fragments(parameters_.lower_mz, parameters_.upper_mz, parameters_.highestFragmentCharge(charge), 0))
      if (ion.kind == Ion::B_ION || ion.kind == Ion::Y_ION) peaks.emplace_back(ion, 1.0);
    fill_(spectrum, sequence, charge, peaks);
  }
}
