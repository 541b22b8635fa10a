#pragma once

#include <Tarvex/ANALYSIS/ID/QuenarCrossValidation.h>

#include <random>
#include <set>

namespace Tarvex::Test
{
  /// Spectra made by a known intensity rule, so that what a model learns can be checked:
  /// singly charged b and y ions whose intensity depends on the residues at the cleavage site
  /// (y strong N-terminal to P, b strong C-terminal to D), a Poisson isotope envelope of
  /// `isotopes` peaks, a few weak noise peaks, and nothing below `cutoff` (an instrument's
  /// low-mass cut-off).
  struct PlantedRule
  {
    double cutoff = 300.0;
    int isotopes = 2;
    int charge = 2;  ///< precursor charge; fragments carry 1 to charge - 1 protons, each half as strong as the last
  };

  inline MSSpectrum<RichPeak1D> plantedSpectrum(const AASequence& sequence, const PlantedRule& rule, std::mt19937& rng)
  {
    MSSpectrum<RichPeak1D> spectrum;
    const size_t n = sequence.size();
    int charge_of_peak = 1;
    auto add = [&](double mz, double intensity) {
      double share = 1.0;
      for (int k = 0; k < rule.isotopes; ++k)
      {
        if (k > 0) share *= (mz * charge_of_peak / 1800.0) / k;
        const double position = mz + k * 1.0033548378 / charge_of_peak;
        if (position >= rule.cutoff) spectrum.push_back(RichPeak1D(position, static_cast<float>(intensity * share)));
      }
    };
    for (size_t site = 1; site < n; ++site)
    {
      const bool before_proline = sequence[site].getOneLetterCode() == 'P';
      const bool after_aspartate = sequence[site - 1].getOneLetterCode() == 'D';
      double share = 1.0;
      for (int charge = 1; charge < std::max(2, rule.charge); ++charge, share /= 2.0)
      {
        charge_of_peak = charge;
        add(sequence.getSuffix(n - site).getMZ(charge, Residue::YIon), share * (0.2 + (before_proline ? 2.0 : 0.0)));
        add(sequence.getPrefix(site).getMZ(charge, Residue::BIon), share * (0.1 + (after_aspartate ? 1.5 : 0.0)));
      }
    }
    std::uniform_real_distribution<double> noise_mz(rule.cutoff, 1500.0);
    for (int i = 0; i < 3; ++i) spectrum.push_back(RichPeak1D(noise_mz(rng), 0.05f));
    spectrum.sortPeaksByMZ();
    return spectrum;
  }

  /// `count` distinct tryptic-looking peptides (8 to 14 residues, C-terminal K or R, rich in P
  /// and D) with their planted spectra at the rule's charge.
  inline std::vector<QuenarCrossValidation::Peptide> plantedRecords(size_t count, const PlantedRule& rule = PlantedRule(),
                                                                      unsigned seed = 7)
  {
    std::mt19937 rng(seed);
    const std::string residues = "AGSPVTLDNEQFYWPDAGLV";
    std::uniform_int_distribution<size_t> pick(0, residues.size() - 1), length(7, 13);
    std::vector<QuenarCrossValidation::Peptide> records;
    std::set<std::string> seen;
    while (records.size() < count)
    {
      std::string text;
      const size_t body = length(rng);
      for (size_t i = 0; i < body; ++i) text += residues[pick(rng)];
      text += (rng() % 2) ? 'K' : 'R';
      if (!seen.insert(text).second) continue;
      QuenarCrossValidation::Peptide record;
      record.sequence = AASequence::fromString(text);
      record.charge = rule.charge;
      record.spectrum = plantedSpectrum(record.sequence, rule, rng);
      records.push_back(record);
    }
    return records;
  }
}
