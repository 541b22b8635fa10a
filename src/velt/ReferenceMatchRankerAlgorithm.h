#pragma once

#include <Tarvex/DATASTRUCTURES/Param.h>
#include <Tarvex/KERNEL/ConsensusMap.h>
#include <Tarvex/KERNEL/FeatureMap.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <vector>

namespace Tarvex
{
  /// One hit of a matching method: a database entry's label and the method's quality for it.
  struct DBHit
  {
    String label;
    double quality = 0.0;
  };

  /// The hits of one method for one query feature, best first; `name` is empty when the method
  /// produced nothing for the feature.
  struct DBHitList
  {
    String name;
    std::vector<DBHit> hits;

    /// Writes the list below "dbHits_<n>:" (MetaValueKeys::hitListKey): "count", "name",
    /// "label_<j>" and "quality_<j>".
    /// Every earlier value below that prefix is removed first, so that hits of an earlier
    /// annotation never stay beside the current ones.
    void writeMetaValues(MetaInfoInterface& target, std::size_t n) const;
  };

  /// Labels the features of a query map from a reference database by two methods that must
  /// agree: stable pairs of database entries and query features, and a Gaussian density model
  /// per database entry.
  namespace ReferenceMatchRankerAlgorithm
  {
    /// Query feature unique id -> its position in the query map.
    using UniqueIdIndex = std::map<std::uint64_t, std::size_t>;
    /// The map index of the query features' handles in the pair finding.
    inline constexpr std::uint64_t query_map_index = 65535;

    /// The parameters of the subsection "algorithm": "StablePairFinder:..." and "Density2D:...".
    Param algorithmDefaults();
    /// The pair finder's parameters from all parameters of the tool: the mobility distance goes
    /// to "distance_MZ:", and the weights are 1 - w (RT) and w (mobility).
    Param pairFinderParameters(const Param& tool_parameters, double rt_mobility_weighting);
    /// The density parameters with "rt_mobility_weighting" set to w.
    Param densityParameters(const Param& tool_parameters, double rt_mobility_weighting);

    /// Sets every entry's quality to 1. Throws Exception::InvalidValue for an entry without a
    /// label.
    void prepareDatabase(ConsensusMap& database, const String& label_key);

    /// Moves each feature's label to label_key + "_old", sets its overall quality to 1 and makes
    /// sure it has a unique id of its own: a feature that repeats an earlier feature's id gets a
    /// fresh one (noted on `log`), since hits are brought back to features by id.
    UniqueIdIndex prepareQueryMap(FeatureMap& query, const String& label_key, std::ostream& log);

    /// One list per query feature: the label and quality of the pair finder's result feature
    /// that holds it (at most one hit).
    std::vector<DBHitList> findStablePairHits(const ConsensusMap& database, const FeatureMap& query,
                                              const String& label_key, const Param& pair_finder_parameters,
                                              const UniqueIdIndex& unique_ids);

    /// One list per query feature: the (up to) two best density scores of the entries whose
    /// z-scores stay within "ZScore_cutoff". Writes its trace of every entry and candidate on
    /// `out`. Throws Exception::InvalidValue for an unknown "scoring_method".
    std::vector<DBHitList> findDensityHits(const ConsensusMap& database, const FeatureMap& query,
                                           const String& label_key, const Param& density_parameters,
                                           std::ostream& out);

    /// Labels each feature whose first hits of both methods carry the same label (overall
    /// quality = the pair's quality), clears the label of the others (quality 0), and writes
    /// both lists onto every feature ("dbHits_0:" pairs, "dbHits_1:" density).
    void annotate(FeatureMap& query, const String& label_key, const std::vector<DBHitList>& stable_pair_hits,
                  const std::vector<DBHitList>& density_hits);
  }
}
