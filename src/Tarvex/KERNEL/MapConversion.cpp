/*
 * Converts between feature maps, consensus maps and lists of peaks. Each conversion clears its
 * output completely, fills it and updates the ranges last. Where only the n strongest entries are
 * wanted, mostIntense_() picks their indices, and the output keeps the input's order.
 */
#include <Tarvex/KERNEL/MapConversion.h>

#include <algorithm>
#include <numeric>

namespace Tarvex
{
  // Returns ascending indices of the n highest intensities. For {5, 9, 7, 9} and n = 3 the sort
  // gives 1, 3, 2, 0, the cut leaves 1, 3, 2 and the last sort returns 1, 2, 3.
  std::vector<std::size_t> MapConversion::mostIntense_(const std::vector<float>& intensities, std::size_t n)
  {
    std::vector<std::size_t> order(intensities.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    if (n >= order.size()) return order;
    // Stable, so among equal intensities the earlier entry wins.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return intensities[a] > intensities[b]; });
    order.resize(n);
    std::sort(order.begin(), order.end());
    return order;
  }

  void MapConversion::convert(std::uint64_t input_map_index, const FeatureMap& input, ConsensusMap& output,
                              std::size_t n)
  {
    std::vector<float> intensities;
    intensities.reserve(input.size());
    for (const Feature& feature : input) intensities.push_back(feature.getIntensity());

    output.clear(true);
    output.setUniqueId(input.getUniqueId());
    output.setDataProcessing(input.getDataProcessing());
    // Creates the entry, since clear(true) has just removed all descriptions.
    ConsensusMap::FileDescription& description = output.getFileDescriptions()[input_map_index];
    description.filename = input.getLoadedFilePath();
    // The size of the whole input, even if fewer than n or only n features are taken over.
    description.size = input.size();
    description.unique_id = input.getUniqueId();

    const std::vector<std::size_t> chosen = mostIntense_(intensities, n);
    output.reserve(chosen.size());
    for (std::size_t i : chosen) output.emplace_back(input_map_index, static_cast<const BaseFeature&>(input[i]));
    output.updateRanges();
  }

  void MapConversion::convert(const ConsensusMap& input, bool keep_uids, FeatureMap& output)
  {
    output.clear(true);
    // Otherwise the map is left without an id, as clear(true) removed the old one.
    if (keep_uids) output.setUniqueId(input.getUniqueId());
    output.setDataProcessing(input.getDataProcessing());
    output.reserve(input.size());
    for (const ConsensusFeature& consensus : input)
    {
      Feature feature;
      // Copies only the BaseFeature part; the grouped handles are not carried over.
      static_cast<BaseFeature&>(feature) = consensus;
      if (!keep_uids) feature.setUniqueId();
      output.push_back(std::move(feature));
    }
    output.updateRanges();
  }

  void MapConversion::fromPoints_(std::uint64_t input_map_index, const std::vector<Peak2D>& points, std::size_t n,
                                  ConsensusMap& output)
  {
    std::vector<float> intensities;
    intensities.reserve(points.size());
    for (const Peak2D& point : points) intensities.push_back(point.getIntensity());

    output.clear(true);
    const std::vector<std::size_t> chosen = mostIntense_(intensities, n);
    output.reserve(chosen.size());
    for (std::size_t i : chosen)
    {
      ConsensusFeature feature(points[i].getRT(), points[i].getMZ(), points[i].getIntensity());
      feature.setUniqueId();
      // i indexes points, not chosen, so the number passed is the peak's place in the input
      // counted from 1: points[4] gives 5.
      feature.insert(FeatureHandle(input_map_index, points[i], i + 1));
      output.push_back(std::move(feature));
    }
    output.updateRanges();
  }
}
