#include <Tarvex/ANALYSIS/IMS/IMSTranspose.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>

namespace Tarvex
{
  namespace
  {
    bool onGrid(const MSSpectrum<Peak1D>& spectrum, const std::vector<double>& grid)
    {
      return spectrum.size() == grid.size() &&
             std::equal(spectrum.begin(), spectrum.end(), grid.begin(),
                        [](const Peak1D& peak, double x) { return peak.getPos() == x; });
    }

    /// Sorted, distinct, non-NaN peak positions of all spectra. Scans on the grid found so far
    /// (the usual case: one instrument grid) cost one comparison pass each.
    std::vector<double> unionOfPositions(const PeakMap& map)
    {
      std::vector<double> grid, positions, merged;
      for (const auto& spectrum : map)
      {
        if (onGrid(spectrum, grid)) continue;
        positions.clear();
        for (const Peak1D& peak : spectrum)
        {
          if (!std::isnan(peak.getPos())) positions.push_back(peak.getPos());
        }
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        merged.clear();
        std::set_union(grid.begin(), grid.end(), positions.begin(), positions.end(), std::back_inserter(merged));
        grid.swap(merged);
      }
      return grid;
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
    const std::size_t columns = order.size();

    MSSpectrum<Peak1D> prototype;
    prototype.setSpectrumSettings(map[0].getSpectrumSettings());
    prototype.setMSLevel(map[0].getMSLevel());
    for (std::size_t column = 0; column < columns; ++column)
    {
      prototype.push_back(Peak1D(map[order[column]].getRT(), 0.0f));
    }

    std::vector<MSSpectrum<Peak1D>> transposed(positions.size(), prototype);
    for (std::size_t p = 0; p < positions.size(); ++p)
    {
      transposed[p].setRT(positions[p]);
      transposed[p].setNativeID("scan=" + String(static_cast<unsigned long>(p + 1)));
    }

    // Scans on the common grid are read position by position, which keeps the reads of all
    // scans and the writes of one new spectrum in cache; the others are scattered point by point.
    std::vector<std::size_t> on_grid, off_grid;
    for (std::size_t column = 0; column < columns; ++column)
    {
      (onGrid(map[order[column]], positions) ? on_grid : off_grid).push_back(column);
    }
    for (std::size_t p = 0; p < positions.size(); ++p)
    {
      auto& row = transposed[p];
      for (std::size_t column : on_grid) row[column].setIntensity(map[order[column]][p].getIntensity());
    }
    for (std::size_t column : off_grid)
    {
      for (const Peak1D& peak : map[order[column]])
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
