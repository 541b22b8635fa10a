/*
 * Adds one identified spectrum to the statistics of the fragment model. The peptide's predicted
 * ions are matched to the strongest observed peak nearby and scaled by their mean, and the results
 * go into the tables once per pathway, weighted by that pathway's share. The checks that can
 * reject a spectrum come before the first write, so a false return leaves the tables unchanged.
 */
#include <Tarvex/ANALYSIS/ID/QuenarTrainer.h>

#include <Tarvex/ANALYSIS/ID/QuenarPeptideSites.h>
#include <Tarvex/ANALYSIS/ID/QuenarSpectrumCosine.h>

#include <algorithm>

namespace Tarvex
{
  namespace
  {
    using Ion = QuenarFragmentIon;
    using Tables = QuenarModelTables;

    double strongestNear(const std::vector<std::pair<double, double>>& peaks, double mz, double tolerance)
    {
      // The -1.0 sorts before the positive intensities from usablePeaks, so a peak exactly at mz -
      // tolerance is still found. peaks must be sorted; an empty window gives 0.
      auto it = std::lower_bound(peaks.begin(), peaks.end(), std::make_pair(mz - tolerance, -1.0));
      double strongest = 0.0;
      for (; it != peaks.end() && it->first <= mz + tolerance; ++it) strongest = std::max(strongest, it->second);
      return strongest;
    }
  }

  QuenarTrainer::QuenarTrainer(const QuenarModelParameters& parameters, QuenarModelTables& tables)
      : parameters_(parameters), tables_(tables)
  {
  }

  bool QuenarTrainer::train(const MSSpectrum<RichPeak1D>& spectrum, const AASequence& sequence, unsigned int charge,
                            MSSpectrum<RichPeak1D>* usable)
  {
    if (charge == 0 || sequence.size() < 2 || sequence.size() > parameters_.visible_model_depth) return false;
    const auto peaks = QuenarSpectrumCosine::usablePeaks(spectrum);
    const QuenarPeptideSites sites(sequence);
    const auto shares = parameters_.pathwayShares(sites.protonMobility(charge));
    const int charge_class = Tables::chargeClass(charge);
    const int highest = std::min(parameters_.highestFragmentCharge(charge), parameters_.max_fragment_charge_training);
    const auto ions = sites.fragments(parameters_.lower_mz, parameters_.upper_mz, highest, charge);
    // Intensities count relative to the spectrum's mean over its predicted ions: a scale that
    // does not depend on which cleavage happens to be the strongest.
    std::vector<double> matched;
    double total = 0.0;
    for (const Ion& ion : ions)
    {
      // One peak may serve several ions. An ion without a peak gets 0 and still enters the tables
      // as an observation of zero.
      matched.push_back(strongestNear(peaks, ion.mz, parameters_.tolerance));
      total += matched.back();
    }
    if (total <= 0.0) return false;
    // Matches of 0, 2, 6 and 0 have total 8, so scale is 4 / 8 = 0.5 and the observed values 0, 1,
    // 3 and 0 average 1.
    const double scale = static_cast<double>(ions.size()) / total;
    for (size_t i = 0; i < ions.size(); ++i)
    {
      const Ion& ion = ions[i];
      const double observed = matched[i] * scale;
      const long long cleavage = sites.cleavage(ion);
      for (int pathway = 0; pathway < Ion::NUMBER_OF_PATHWAYS; ++pathway)
      {
        const double weight = shares[pathway];
        // Precursor ions share charge slot 1 and skip the tables below, which are keyed by the
        // place of the cleavage.
        if (Ion::isPrecursorKind(ion.kind))
        {
          tables_.base[Tables::baseIndex(pathway, ion.kind, charge_class, 1)].add(weight, observed);
          continue;
        }
        tables_.base[Tables::baseIndex(pathway, ion.kind, charge_class, ion.charge)].add(weight, observed);
        tables_.position[Tables::positionIndex(pathway, ion.kind, ion.charge, charge_class, sites.positionClass(ion.position))]
            .add(weight, observed);
        tables_.basicity[Tables::basicityIndex(pathway, ion.kind, ion.charge, charge_class,
                                               sites.basicityClass(ion.kind, ion.position))]
            .add(weight, observed);
        // The upper end is exclusive: a model_depth of 2 visits offsets -2, -1, 0 and 1.
        for (int offset = -parameters_.model_depth; offset < parameters_.model_depth; ++offset)
          tables_.context[Tables::contextIndex(pathway, ion.kind, ion.charge, offset, sites.symbol(cleavage + offset))]
              .add(weight, observed);
      }
    }
    tables_.trained_spectra += 1.0;
    // Written on success only, with the filtered and sorted peaks at their own intensities, not
    // the scaled ones.
    if (usable != nullptr)
    {
      usable->clear(true);
      for (const auto& [mz, intensity] : peaks) usable->push_back(RichPeak1D(mz, static_cast<float>(intensity)));
    }
    return true;
  }
}
