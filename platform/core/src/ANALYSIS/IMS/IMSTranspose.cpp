#include <Tarvex/ANALYSIS/IMS/IMSTranspose.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Tarvex
{
  namespace
  {
    /// Sorted, distinct, non-NaN peak positions of all spectra.
    std::vector<double> unionOfPositions(const PeakMap& map)
    {
      std::vector<double> positions;
      positions.reserve(map.empty() ? 0 : map[0].size());
      for (const auto& spectrum : map)
      {
        for (const Peak1D& peak : spectrum)
        {
          if (!std::isnan(peak.getPos())) positions.push_back(peak.getPos());
        }
      }
      std::sort(positions.begin(), positions.end());
      positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
      return positions;
    }

    /// Spectrum indices in RT order (stable for equal RTs).
    std::vector<std::size_t> orderByRT(const PeakMap& map)
    {
      std::vector<std::size_t> order(map.size());
      std::iota(order.begin(), order.end(), 0);
      std::stable_sort(order.begin(), order.end(),
                       [&map](std::size_t a, std::size_t b) { return map[a].getRT() < map[b].getRT(); });
      return order;
    }
  }

  void IMSTranspose::transpose(PeakMap& map)
  {
    if (map.empty()) return;
    const std::vector<double> positions = unionOfPositions(map);
    const std::vector<std::size_t> order = orderByRT(map);

    MSSpectrum<Peak1D> prototype;
    prototype.setSpectrumSettings(map[0].getSpectrumSettings());
    prototype.setMSLevel(map[0].getMSLevel());

    std::vector<MSSpectrum<Peak1D>> transposed(positions.size(), prototype);
    for (std::size_t p = 0; p < positions.size(); ++p)
    {
      transposed[p].setRT(positions[p]);
      transposed[p].setNativeID("scan=" + String(static_cast<unsigned long>(p + 1)));
      transposed[p].reserve(order.size());
    }
    for (std::size_t column = 0; column < order.size(); ++column)
    {
      const auto& spectrum = map[order[column]];
      for (auto& row : transposed) row.push_back(Peak1D(spectrum.getRT(), 0.0f));
      for (const Peak1D& peak : spectrum)
      {
        if (std::isnan(peak.getPos())) continue;
        const auto it = std::lower_bound(positions.begin(), positions.end(), peak.getPos());
        transposed[static_cast<std::size_t>(it - positions.begin())][column].setIntensity(peak.getIntensity());
      }
    }
    map.setSpectra(std::move(transposed));
    map.updateRanges();
  }
}
