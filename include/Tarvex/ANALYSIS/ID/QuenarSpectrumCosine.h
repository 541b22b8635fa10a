#pragma once

#include <Tarvex/KERNEL/MSSpectrum.h>

#include <utility>
#include <vector>

namespace Tarvex
{
  /// How alike a predicted and an observed spectrum are, as the Quenar fragmentation model
  /// judges itself: peaks are paired within a tolerance, strongest products first, each peak at
  /// most once; unpaired peaks count in the norms.
  struct QuenarSpectrumCosine
  {
    /// The cosine of two spectra; 0 when either has no intensity.
    static double cosine(const MSSpectrum<RichPeak1D>& first, const MSSpectrum<RichPeak1D>& second, double tolerance);
    /// The (m/z, intensity) of the finite peaks of positive intensity, sorted.
    static std::vector<std::pair<double, double>> usablePeaks(const MSSpectrum<RichPeak1D>& spectrum);
  };
}
