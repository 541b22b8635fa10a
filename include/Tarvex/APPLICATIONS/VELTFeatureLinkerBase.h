#pragma once

#include <Tarvex/APPLICATIONS/VELTBase.h>

#include <cstddef>
#include <map>

namespace Tarvex
{
  class FeatureGroupingAlgorithm;

  /// Base of the tools that group the features of several maps into one consensus map: the
  /// options ("in", "out", "keep_subelements") and the whole work; a derived tool chooses the
  /// grouping algorithm and calls linkInputs_() from its main_().
  class VELTFeatureLinkerBase : public VELTBase
  {
  public:
    /// Number of grouped elements -> number of consensus features of that size.
    using SizeStatistic = std::map<std::size_t, unsigned>;

    VELTFeatureLinkerBase(const String& name, const String& description);

    /// The counts of the consensus features of `map` by size.
    static SizeStatistic sizeStatistic(const ConsensusMap& map);
    /// The statistic as the tool logs it: a heading, one line per size from the largest down,
    /// and the total.
    static String formatSizeStatistic(const SizeStatistic& statistic, std::size_t total);

  protected:
    void declareOptions_() override;

    /// Loads the inputs, groups them with `algorithm` and stores the result; the exit code.
    /// Elements without a unique id get one, and repeated ids are replaced with a warning, since
    /// the handles of the result name the grouped elements by id.
    ExitCodes linkInputs_(FeatureGroupingAlgorithm& algorithm);
  };
}
