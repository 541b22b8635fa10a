#pragma once

#include <Tarvex/ANALYSIS/FEATUREFINDER/MassTrace.h>
#include <Tarvex/ANALYSIS/FEATUREFINDER/TraceFitting.h>
#include <Tarvex/KERNEL/Feature.h>
#include <Tarvex/KERNEL/MSExperiment.h>
#include <Tarvex/METADATA/MetaInfoInterface.h>

#include <optional>
#include <vector>

namespace Tarvex::DriftPeakFinderAlgorithm
{
  /// The drift bounds of a centroid, as the centroiding step found them.
  struct DriftBounds
  {
    float lower = 0.0f;
    float upper = 0.0f;
  };

  /// Whether every spectrum with peaks carries the float arrays "LeftBoundMZ" and "RightBoundMZ",
  /// each with at least one value per peak. Spectra without peaks need neither.
  bool hasBoundArrays(const PeakMap& map);

  /// Subtracts from every point of each trace the smallest intensity of that trace and recomputes
  /// the centroids from the corrected intensities.
  void subtractTraceBaselines(std::vector<MassTrace>& traces);

  /// Index of the point nearest in RT to the trace's centroid RT: the first point not before the
  /// centroid, or its left neighbour when that one is strictly nearer; the last point when the
  /// centroid lies after it (rounding can put the centroid of a one-point trace there). Empty
  /// only for an empty trace.
  std::optional<std::size_t> apexPoint(const MassTrace& trace);

  /// The bound arrays' values at the apex peak: the peak nearest to the apex point's drift value
  /// in the spectrum at the apex point's RT (`map` sorted by RT; among spectra of that same RT the
  /// one with the nearest peak; without one, the first spectrum after that RT). Empty when that
  /// spectrum has no peak or its arrays lack a value for it.
  std::optional<DriftBounds> apexDriftBounds(const PeakMap& map, const MassTrace& trace);

  /// The feature of a non-empty trace: centroid RT and drift, peak area, FWHM (from the smoothed
  /// intensities when `smoothed_width` and the trace has them), quality 1 - 1/n, the trace's hull
  /// and label, the drift bounds of its apex peak and, when `fit` is given, its five fit values.
  Feature traceFeature(MassTrace& trace, bool smoothed_width, const TraceFitResult* fit, const DriftBounds& bounds);

  /// Copies every map-level measurement value of `map` into `feature`, then the dead time when
  /// present. Returns false when the map lacks one of the map-level values.
  bool copyConditions(const MetaInfoInterface& map, Feature& feature);
}
