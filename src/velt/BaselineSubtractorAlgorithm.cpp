/*
 * Subtracts medians from the intensities of a map in place, either within each spectrum or across
 * all spectra at the same peak index. Both ways copy the intensities concerned into a scratch
 * vector, take its median and write back the clamped differences. The copy is needed because
 * finding the median reorders its input.
 */
#include "BaselineSubtractorAlgorithm.h"

#include <Tarvex/MATH/STATISTICS/NaNLastOrder.h>

#include <algorithm>
#include <cmath>

namespace Tarvex::BaselineSubtractorAlgorithm
{
  namespace
  {
    float subtractClamped(float intensity, double baseline)
    {
      const double difference = static_cast<double>(intensity) - baseline;
      // NaN compares false with 0, so it takes the zero branch as negative differences do.
      return difference > 0.0 ? static_cast<float>(difference) : 0.0f;
    }
  }

  double median(std::vector<double>& values)
  {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    // A partial sort is enough, as only the middle element is read: 4, 1, 9, 3 gives index 2 and
    // so 4. Plain `<` is no valid ordering once NaN occurs, hence the special comparison.
    std::nth_element(values.begin(), middle, values.end(), Math::lessNaNLast);
    return *middle;
  }

  void subtractSpectrumMedians(PeakMap& map)
  {
    std::vector<double> intensities;
    for (auto& spectrum : map)
    {
      if (spectrum.empty()) continue;
      intensities.clear();
      for (const Peak1D& peak : spectrum) intensities.push_back(peak.getIntensity());
      const double m = median(intensities);
      for (Peak1D& peak : spectrum) peak.setIntensity(subtractClamped(peak.getIntensity(), m));
    }
  }

  bool subtractPositionMedians(PeakMap& map, String& problem)
  {
    if (map.empty()) return true;
    const std::size_t n = map[0].size();
    for (const auto& spectrum : map)
    {
      if (spectrum.size() != n)
      {
        problem = "Input spectra have different lengths. This is not valid when filterig along RT - terminating";
        return false;
      }
    }
    std::vector<double> intensities(map.size());
    for (std::size_t j = 0; j < n; ++j)
    {
      const double position = map[0][j].getPos();
      for (std::size_t s = 0; s < map.size(); ++s)
      {
        // Positions are compared exactly, without a tolerance. Column j is checked in full before
        // any of its intensities change.
        if (map[s][j].getPos() != position)
        {
          problem = "Input spectra have different sampling positions. This is not valid when filterig along RT - "
                    "terminating";
          return false;
        }
        intensities[s] = map[s][j].getIntensity();
      }
      const double m = median(intensities);
      for (auto& spectrum : map) spectrum[j].setIntensity(subtractClamped(spectrum[j].getIntensity(), m));
    }
    return true;
  }
}
