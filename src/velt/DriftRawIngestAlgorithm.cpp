/*
 * Estimates the baseline of an IMS map and subtracts it, with two helpers for checking the input.
 * The estimate is a median of per-spectrum medians, so a few spectra with strong signal shift it
 * little. It only reads the map; the subtraction then changes the intensities in place.
 */
#include "DriftRawIngestAlgorithm.h"

#include <Tarvex/MATH/STATISTICS/NaNLastOrder.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <algorithm>

namespace Tarvex::DriftRawIngestAlgorithm
{
  double medianOfSorted(const std::vector<double>& sorted)
  {
    // Four values 1, 2, 4, 9 give middle 2 and the result (2 + 4) / 2 = 3.
    const std::size_t middle = sorted.size() / 2;
    if (sorted.size() % 2 == 1) return sorted[middle];
    return (sorted[middle - 1] + sorted[middle]) / 2.0;
  }

  double determineBaseline(const PeakMap& map)
  {
    std::vector<double> medians;
    std::vector<double> window;
    for (const auto& spectrum : map)
    {
      window.clear();
      for (const Peak1D& peak : spectrum)
      {
        if (peak.getPos() > 0.5 && peak.getPos() < 1.5) window.push_back(peak.getIntensity());
      }
      // A spectrum without peaks in the window adds no median, which also keeps medianOfSorted
      // from getting an empty list.
      if (window.empty()) continue;
      Math::sortNaNLast(window);
      medians.push_back(medianOfSorted(window));
    }
    Math::sortNaNLast(medians);

    const double given = map.getMetaValue(MetaValueKeys::baseline, DataValue(0.0));
    if (given == 0.0 && !medians.empty()) return medianOfSorted(medians);
    return given;
  }

  bool holdsPeaks(const PeakMap& map)
  {
    return std::any_of(map.begin(), map.end(), [](const auto& spectrum) { return !spectrum.empty(); });
  }

  void subtractBaseline(PeakMap& map, double baseline)
  {
    for (auto& spectrum : map)
    {
      for (Peak1D& peak : spectrum)
      {
        const double corrected = static_cast<double>(peak.getIntensity()) - baseline;
        peak.setIntensity(corrected < 0.0 ? 0.0f : static_cast<float>(corrected));
      }
    }
  }

  String fileExtension(const String& path)
  {
    const std::size_t dot = path.rfind('.');
    return dot == String::npos ? String() : String(path.substr(dot));
  }
}
