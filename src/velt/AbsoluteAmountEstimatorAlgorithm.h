#pragma once

#include <Tarvex/KERNEL/ConsensusMap.h>
#include <Tarvex/KERNEL/FeatureMap.h>

#include <iosfwd>

namespace Tarvex::AbsoluteAmountEstimatorAlgorithm
{
  /// Groups every feature of `query` with the calibration entries (by coordinates, or by label
  /// with `group_by_annotation`) and writes its estimated concentration into its meta values:
  /// - paired with exactly one entry: "label" (the entry's), "estimatedConcentration" (the
  ///   entry's curve at the feature's intensity) and "estimationMethod" (the entry's
  ///   "Calibration"); for an intensity outside the curve's range only "estimatedConcentration"
  ///   = "out of range", with a warning on `err`;
  /// - without an entry: "estimatedConcentration" = "no calibration found" (on each feature of
  ///   the group);
  /// - grouped with several entries, or an entry with several features: unchanged, with a
  ///   warning on `err` naming the features and the entries' labels.
  /// Each conversion is echoed on `out`. An element (entry or feature) without a unique id
  /// first gets one, and one that repeats the id of an earlier element of its map gets a new
  /// one, with a warning on `err`. An entry without a stored curve ("Calibration") throws
  /// Exception::MissingInformation.
  void estimateConcentrations(const ConsensusMap& calibration, FeatureMap& query, bool group_by_annotation,
                              std::ostream& out, std::ostream& err);
}
