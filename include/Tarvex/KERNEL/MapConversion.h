#pragma once

#include <Tarvex/KERNEL/ConsensusMap.h>
#include <Tarvex/KERNEL/FeatureMap.h>
#include <Tarvex/KERNEL/MSExperiment.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace Tarvex
{
  /// Conversions between peak maps, feature maps and consensus maps.
  class MapConversion
  {
  public:
    static constexpr std::size_t ALL = std::numeric_limits<std::size_t>::max();

    /// Replaces `output` by one consensus feature per feature of `input`, each a copy of the
    /// feature's base feature (position, intensity, quality, charge, width, unique id, meta
    /// values) with one handle to it of map index `input_map_index`. With fewer than all
    /// (`n`), the `n` most intense features are taken (the earlier of equal ones), in map
    /// order. The output keeps the input's unique id and processing records and describes it
    /// under `input_map_index` (loaded file path, number of features, unique id).
    static void convert(std::uint64_t input_map_index, const FeatureMap& input, ConsensusMap& output,
                        std::size_t n = ALL);

    /// Replaces `output` by one feature per consensus feature of `input`: its base feature,
    /// with the consensus feature's unique id when `keep_uids`, else a fresh one. The output
    /// takes the input's processing records, and its unique id when `keep_uids`.
    static void convert(const ConsensusMap& input, bool keep_uids, FeatureMap& output);

    /// Replaces `output` by one consensus feature per peak of `input` (the `n` most intense,
    /// in map order), at the spectrum's RT and the peak's position, each with a fresh unique
    /// id and one handle of map index `input_map_index` whose unique id is the peak's running
    /// number in the map (spectrum by spectrum, from 1, as 0 means no id).
    template <typename PeakT, typename ChromatogramPeakT>
    static void convert(std::uint64_t input_map_index, const MSExperiment<PeakT, ChromatogramPeakT>& input,
                        ConsensusMap& output, std::size_t n = ALL)
    {
      std::vector<Peak2D> peaks;
      for (const auto& spectrum : input)
        for (const auto& peak : spectrum) peaks.emplace_back(spectrum.getRT(), peak.getMZ(), peak.getIntensity());
      fromPoints_(input_map_index, peaks, n, output);
      ConsensusMap::FileDescription& description = output.getFileDescriptions()[input_map_index];
      description.filename = input.getLoadedFilePath();
      description.size = peaks.size();
    }

  private:
    /// Indices of the `n` largest intensities (the earlier of equal ones), ascending.
    static std::vector<std::size_t> mostIntense_(const std::vector<float>& intensities, std::size_t n);
    static void fromPoints_(std::uint64_t input_map_index, const std::vector<Peak2D>& points, std::size_t n,
                            ConsensusMap& output);
  };
}
