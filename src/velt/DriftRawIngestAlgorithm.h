#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>
#include <Tarvex/KERNEL/MSExperiment.h>

#include <vector>

namespace Tarvex::DriftRawIngestAlgorithm
{
  /// Median of an ascending list: the middle element, or the mean of the two middle ones.
  /// The list must not be empty.
  double medianOfSorted(const std::vector<double>& sorted);

  /// The baseline of `map`: its meta value "B" unless that is exactly 0, in which case the
  /// median over all spectra of each spectrum's median intensity strictly between 0.5 and
  /// 1.5 ms (0 when no spectrum has peaks there). Both medians order NaN after every number.
  double determineBaseline(const PeakMap& map);

  /// Whether any spectrum of `map` holds a peak.
  bool holdsPeaks(const PeakMap& map);

  /// Subtracts `baseline` from every intensity, clamping results below 0 to 0.
  void subtractBaseline(PeakMap& map, double baseline);

  /// The text from the last "." of `path` to its end; empty when there is no ".".
  String fileExtension(const String& path);
}
