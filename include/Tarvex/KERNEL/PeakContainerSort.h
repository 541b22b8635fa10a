#pragma once

#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/METADATA/DataArrays.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace Tarvex::Internal
{
  /// Rebuilds each data array in the new peak order: new value j := old value at order[j].
  /// An array whose length differs from the peak count cannot be permuted consistently; it is
  /// left as it is.
  template <typename ArrayList>
  void permuteDataArrays(ArrayList& arrays, const std::vector<std::size_t>& order, const char* kind)
  {
    for (auto& array : arrays)
    {
      if (array.size() != order.size())
      {
        Log_debug << "Not sorting " << kind << " data array '" << array.getName() << "': it holds "
                  << array.size() << " values for " << order.size() << " peaks." << std::endl;
        continue;
      }
      auto old_values = array;
      for (std::size_t j = 0; j < order.size(); ++j) array[j] = old_values[order[j]];
    }
  }

  /// Sorts the peaks of a spectrum or chromatogram by position, carrying the data arrays along.
  template <typename Container>
  void sortPeaksByPosition(Container& container)
  {
    auto by_position = [](const auto& a, const auto& b) { return a.getPos() < b.getPos(); };
    if (!container.hasDataArrays())
    {
      std::sort(container.begin(), container.end(), by_position);
      return;
    }
    std::vector<std::pair<double, std::size_t>> pairs;
    pairs.reserve(container.size());
    for (std::size_t i = 0; i < container.size(); ++i) pairs.emplace_back(container[i].getPos(), i);
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<std::size_t> order(pairs.size());
    auto old_peaks = static_cast<const typename Container::ContainerType&>(container);
    for (std::size_t j = 0; j < pairs.size(); ++j)
    {
      order[j] = pairs[j].second;
      container[j] = old_peaks[order[j]];
    }
    permuteDataArrays(container.getFloatDataArrays(), order, "float");
    permuteDataArrays(container.getStringDataArrays(), order, "string");
    permuteDataArrays(container.getIntegerDataArrays(), order, "integer");
  }

  template <typename Container>
  bool peaksSortedByPosition(const Container& container)
  {
    for (std::size_t i = 1; i < container.size(); ++i)
      if (container[i - 1].getPos() > container[i].getPos()) return false;
    return true;
  }
}
