#pragma once

#include <Tarvex/ANALYSIS/ID/QuenarModel.h>
#include <Tarvex/KERNEL/MSExperiment.h>
#include <Tarvex/METADATA/PeptideIdentification.h>

#include <functional>
#include <vector>

namespace Tarvex::FragPredictorSynthAlgorithm
{
  /// The predicted spectrum of the first hit of every identification that has hits, in list
  /// and identification order, each carrying the identification it was made for: one spectrum
  /// at the hit's charge, or for charge 0 one per charge from `min_charge` to `max_charge`
  /// (both included), whose identification copy gives its first hit that charge. Only charges
  /// an MSP library holds (up to MSPFile::MAX_CHARGE) are predicted: a hit with a negative
  /// charge, a charge above that or an empty sequence yields nothing and is named through
  /// `warn`, and the range of charge 0 ends there.
  RichPeakMap synthesizeLibrary(const QuenarModel& model, const std::vector<std::vector<PeptideIdentification>>& id_lists,
                                int min_charge, int max_charge, const std::function<void(const String&)>& warn);
}
