/*
 * Turns mass traces found in an IMS map into features, using stateless functions that work on the
 * map and trace passed in. A trace's centroid RT selects its apex point, that point selects a peak
 * in the map, and the peak's index selects the drift bounds in two float arrays that run parallel
 * to the peaks. Baseline subtraction changes traces in place and moves their centroids, so it has
 * to come before the apex search and before features are built. The map must be sorted by RT for
 * the apex search.
 */
#include "DriftPeakFinderAlgorithm.h"

#include <Tarvex/METADATA/IMSMetaValueDictionary.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Tarvex::DriftPeakFinderAlgorithm
{
  namespace
  {
    // Compares names in order and takes the first match; a null result means the spectrum has no
    // array of that name.
    const FloatDataArray* findArray(const PeakMap::SpectrumType& spectrum, const char* name)
    {
      for (const FloatDataArray& array : spectrum.getFloatDataArrays())
        if (array.getName() == name) return &array;
      return nullptr;
    }

    // A null array covers nothing. Surplus values are accepted, as only the indices below the peak
    // count are read.
    bool coversPeaks(const FloatDataArray* array, std::size_t peaks) { return array && array->size() >= peaks; }

    // The spectrum and index of the peak nearest to `point`'s drift value among the spectra at its
    // RT (without one, the first spectrum after it); no spectrum when none of them has a peak.
    // Spectra of one RT keep no fixed order, and one of them may be empty.
    std::pair<const PeakMap::SpectrumType*, std::size_t> nearestPeakAt(const PeakMap& map, const Peak2D& point)
    {
      // With spectra at RT 10, 10 and 12, a point at 10 selects the first two. A point at 11
      // starts at 12, where the loop does not advance, so the step after it takes in that one
      // spectrum. A point at 13 leaves the range empty.
      auto spectrum = map.lowerBoundRT(point.getRT());
      auto after = spectrum;
      while (after != map.end() && after->getRT() == point.getRT()) ++after;
      if (after == spectrum && after != map.end()) ++after;
      const PeakMap::SpectrumType* chosen = nullptr;
      std::size_t peak = 0;
      double distance = 0.0;
      for (; spectrum != after; ++spectrum)
      {
        // An empty spectrum has no nearest peak, so it must be passed over before the index is
        // used.
        if (spectrum->empty()) continue;
        const std::size_t nearest = spectrum->nearestPeakIndex(point.getMZ());
        const double gap = std::fabs((*spectrum)[nearest].getPos() - point.getMZ());
        // Only a strictly smaller gap replaces the choice: for gaps 0.3, 0.1 and 0.1 the second
        // spectrum wins, and a tie keeps the earlier one.
        if (chosen && !(gap < distance)) continue;
        chosen = &*spectrum;
        peak = nearest;
        distance = gap;
      }
      return {chosen, peak};
    }
  }

  bool hasBoundArrays(const PeakMap& map)
  {
    // Also true for a map without spectra, so callers have to test for an empty map themselves.
    return std::all_of(map.begin(), map.end(), [](const PeakMap::SpectrumType& spectrum) {
      return spectrum.empty() || (coversPeaks(findArray(spectrum, MetaValueKeys::left_bound_array), spectrum.size()) &&
                                  coversPeaks(findArray(spectrum, MetaValueKeys::right_bound_array), spectrum.size()));
    });
  }

  void subtractTraceBaselines(std::vector<MassTrace>& traces)
  {
    for (MassTrace& trace : traces)
    {
      // Without a point, the minimum would stay at the largest double.
      if (trace.empty()) continue;
      double lowest = std::numeric_limits<double>::max();
      // The minimum is complete before any point changes. Intensities 12, 30 and 17 become 0, 18
      // and 5.
      for (const Peak2D& point : trace) lowest = std::min(lowest, static_cast<double>(point.getIntensity()));
      for (std::size_t i = 0; i < trace.getSize(); ++i)
        trace[i].setIntensity(static_cast<float>(trace[i].getIntensity() - lowest));
      // Both centroids are weighted by intensity, so the old ones no longer fit the corrected
      // points.
      trace.updateWeightedMeanRT();
      trace.updateWeightedMeanMZ();
    }
  }

  std::optional<std::size_t> apexPoint(const MassTrace& trace)
  {
    if (trace.empty()) return std::nullopt;
    const double centroid = trace.getCentroidRT();
    // The binary search relies on the points of a trace being in ascending RT order.
    const auto next = std::lower_bound(trace.begin(), trace.end(), centroid,
                                       [](const Peak2D& point, double rt) { return point.getRT() < rt; });
    if (next == trace.end()) return trace.getSize() - 1;
    const auto index = static_cast<std::size_t>(next - trace.begin());
    // For points at RT 10, 12 and 14 and a centroid of 12.8, the search stops at 14; 0.8 is less
    // than 1.2, so index 1 is returned. A centroid of 13 is a tie and keeps index 2.
    if (index > 0 && centroid - trace[index - 1].getRT() < next->getRT() - centroid) return index - 1;
    return index;
  }

  std::optional<DriftBounds> apexDriftBounds(const PeakMap& map, const MassTrace& trace)
  {
    const std::optional<std::size_t> apex = apexPoint(trace);
    if (!apex) return std::nullopt;
    const auto [chosen, peak] = nearestPeakAt(map, trace[*apex]);
    if (!chosen) return std::nullopt;
    const FloatDataArray* left = findArray(*chosen, MetaValueKeys::left_bound_array);
    const FloatDataArray* right = findArray(*chosen, MetaValueKeys::right_bound_array);
    // The arrays are read at the peak's index, which needs one value more than that index: peak 4
    // needs five values.
    if (!coversPeaks(left, peak + 1) || !coversPeaks(right, peak + 1)) return std::nullopt;
    return DriftBounds{(*left)[peak], (*right)[peak]};
  }

  Feature traceFeature(MassTrace& trace, bool smoothed_width, const TraceFitResult* fit, const DriftBounds& bounds)
  {
    Feature feature(trace.getCentroidRT(), trace.getCentroidMZ(), static_cast<float>(trace.computePeakArea()));
    feature.setWidth(static_cast<float>(trace.estimateFWHM(smoothed_width && trace.hasSmoothedIntensities())));
    feature.setCharge(0);
    // Grows with the number of points: 1 point gives 0, 4 give 0.75 and 100 give 0.99.
    feature.setOverallQuality(static_cast<float>(1.0 - 1.0 / static_cast<double>(trace.getSize())));
    ConvexHull2D hull;
    ConvexHull2D::PointArrayType corners;
    for (const auto& [rt, drift] : trace.getConvexhull()) corners.push_back({rt, drift});
    hull.setHullPoints(std::move(corners));
    feature.getConvexHulls().push_back(std::move(hull));
    feature.setMetaValue(MetaValueKeys::label, trace.getLabel());

    // Without a fit these five keys stay absent, so a reader must check for them first.
    if (fit)
    {
      feature.setMetaValue(MetaValueKeys::fit_quality, fit->fit_quality);
      feature.setMetaValue(MetaValueKeys::tailing_factor_rt_fit, fit->tailing_factor_rt_fit);
      feature.setMetaValue(MetaValueKeys::tailing_factor_rt_data, fit->tailing_factor_rt_data);
      feature.setMetaValue(MetaValueKeys::sdev_rt, fit->sdev_rt);
      feature.setMetaValue(MetaValueKeys::height_rt, fit->height_rt);
    }
    feature.setMetaValue(MetaValueKeys::centroid_drift_lower_bound, static_cast<double>(bounds.lower));
    feature.setMetaValue(MetaValueKeys::centroid_drift_upper_bound, static_cast<double>(bounds.upper));
    return feature;
  }

  bool copyConditions(const MetaInfoInterface& map, Feature& feature)
  {
    const IMSMetaValueDictionary& dictionary = IMSMetaValueDictionary::create();
    for (const IMSMetaValueDictionary::Entry& entry : dictionary.mapLevelEntries())
    {
      // The feature may already hold some of the values when this returns false, so the caller
      // should discard it.
      if (!map.metaValueExists(entry.key)) return false;
      feature.setMetaValue(entry.key, map.getMetaValue(entry.key));
    }
    // The dead time is optional: its absence leaves the key out but is no failure.
    const String& dead_time = dictionary.deadTime().key;
    if (map.metaValueExists(dead_time)) feature.setMetaValue(dead_time, map.getMetaValue(dead_time));
    return true;
  }
}
