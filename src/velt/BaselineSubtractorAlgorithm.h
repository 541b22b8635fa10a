#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>
#include <Tarvex/KERNEL/MSExperiment.h>

#include <vector>

namespace Tarvex::BaselineSubtractorAlgorithm
{
  /// The value at index n / 2 of `values` in ascending order (for an even count the upper of
  /// the two middle values), NaN ordered after every number. Reorders `values`; must not be
  /// empty.
  double median(std::vector<double>& values);

  /// Per spectrum ("DT"): subtracts from every intensity the median intensity of its spectrum;
  /// results that are not greater than 0 (and NaN) become 0. Spectra without peaks stay.
  void subtractSpectrumMedians(PeakMap& map);

  /// Per drift position ("RT"): subtracts from peak j of every spectrum the median over all
  /// spectra of peak j. Every spectrum must have the first spectrum's peak count and positions;
  /// otherwise returns false with the reason in `problem` (indices before the first mismatching
  /// one have been changed then).
  bool subtractPositionMedians(PeakMap& map, String& problem);
}
