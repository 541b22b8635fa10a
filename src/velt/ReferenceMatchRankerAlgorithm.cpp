/*
 * Matches query features against a reference database in two independent ways and keeps a label
 * only where both name the same best entry. The two preparation steps come first: one guarantees
 * that every database entry has a label, the other clears the query's labels and builds an index
 * from unique id to position. The pair search uses that index to bring its results back to query
 * features, while the density search works by position alone. Both return one hit list per query
 * feature in query order, and annotate relies on this shared order to compare them and write them
 * out.
 */
#include "ReferenceMatchRankerAlgorithm.h"

#include <Tarvex/ANALYSIS/MAPMATCHING/Gauss2dDensityScoring.h>
#include <Tarvex/ANALYSIS/MAPMATCHING/StablePairFinder.h>
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/KERNEL/MapConversion.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <utility>

namespace Tarvex
{
  namespace
  {
    // The source text and lines that the tool's exceptions name.
    constexpr const char* tool_source = "src/velt/ReferenceMatchRanker";

    // Gives an empty string when the label is absent, so callers need no check of their own.
    // Database entries have passed prepareDatabase, so the fallback matters mainly for the pair
    // finder's result features.
    String labelOf(const MetaInfoInterface& element, const String& label_key)
    {
      return element.metaValueExists(label_key) ? element.getMetaValue(label_key).toString() : String();
    }

    /// (score, database index)
    using Candidate = std::pair<double, std::size_t>;

    /// Descending by score, then by index; scores that are not numbers come last.
    bool rankedBefore(const Candidate& a, const Candidate& b)
    {
      // NaN is handled apart because it compares false with everything, which would break the
      // strict weak ordering std::sort requires. For example (0.4, 1), (NaN, 7), (0.4, 3), (0.9,
      // 0) sorts to (0.9, 0), (0.4, 3), (0.4, 1), (NaN, 7).
      const bool a_nan = std::isnan(a.first);
      const bool b_nan = std::isnan(b.first);
      // When exactly one score is NaN, a goes first only if b is the NaN one.
      if (a_nan != b_nan) return b_nan;
      if (!a_nan && a.first != b.first) return a.first > b.first;
      return a.second > b.second;
    }
  }

  void DBHitList::writeMetaValues(MetaInfoInterface& target, std::size_t n) const
  {
    namespace Keys = MetaValueKeys;
    // The prefix ends with the separator, so list 1 does not also match the keys of a list 10.
    const String prefix = Keys::hitListKey(n, "");
    std::vector<String> keys;
    // The keys are collected into a separate vector first, so removing values does not disturb the
    // loop. Without the removal, a list shrinking from two hits to one would keep the old
    // "label_1" and "quality_1".
    target.getKeys(keys);
    for (const String& key : keys)
      if (key.hasPrefix(prefix)) target.removeMetaValue(key);

    // The count is written for an empty list too, so a reader can tell "no hits" (0) from a
    // feature that was never processed.
    target.setMetaValue(Keys::hitListKey(n, Keys::hit_count), static_cast<unsigned long long>(hits.size()));
    target.setMetaValue(Keys::hitListKey(n, Keys::hit_method), name);
    for (std::size_t j = 0; j < hits.size(); ++j)
    {
      target.setMetaValue(Keys::hitListKey(n, Keys::hit_label, j), hits[j].label);
      target.setMetaValue(Keys::hitListKey(n, Keys::hit_quality, j), hits[j].quality);
    }
  }

  namespace ReferenceMatchRankerAlgorithm
  {
    Param algorithmDefaults()
    {
      Param pairs;
      pairs.setValue("second_nearest_gap", 1.0,
                     "Only link features whose distance to the second nearest neighbors (for both sides) is larger by "
                     "'second_nearest_gap' than the distance between the matched pair itself.");
      pairs.setMinFloat("second_nearest_gap", 1.0);
      pairs.setValue("distance_RT:max_difference", 10.0, "Never pair features with a larger RT distance (in seconds).");
      pairs.setMinFloat("distance_RT:max_difference", 0.0);
      pairs.setValue("distance_RT:exponent", 1.0,
                     "Normalized RT differences ([0-1], relative to 'max_difference') are raised to this power (using "
                     "1 or 2 will be fast, everything else is REALLY slow)",
                     {"advanced"});
      pairs.setMinFloat("distance_RT:exponent", 0.0);
      pairs.setSectionDescription("distance_RT", "Distance component based on RT differences");
      // Users see this distance under the name "distance_mobility"; pairFinderParameters renames
      // it for the pair finder, so a key added here travels along without further changes.
      pairs.setValue("distance_mobility:max_difference", 0.3,
                     "Never pair features with larger mobility distance (unit defined by 'unit')");
      pairs.setMinFloat("distance_mobility:max_difference", 0.0);
      pairs.setValue("distance_mobility:unit", "V*s/m^2", "Unit of the 'max_difference' parameter");
      pairs.setValidStrings("distance_mobility:unit", {"V*s/m^2", "ppm"});
      pairs.setValue("distance_mobility:exponent", 1.0,
                     "Normalized ([0-1], relative to 'max_difference') mobility differences are raised to this power "
                     "(using 1 or 2 will be fast, everything else is REALLY slow)",
                     {"advanced"});
      pairs.setMinFloat("distance_mobility:exponent", 0.0);
      pairs.setSectionDescription("distance_mobility", "Distance component based on mobility differences");

      Param density;
      density.setValue("ZScore_cutoff", 5.0,
                       "Most extreme Z-Score allowed (distance from a DB entry in standard deviations). Larger Z-scores "
                       "(in either RT or mobility) imply no hit (even though the probability might be larger than 0.");
      density.setMinFloat("ZScore_cutoff", 0.0);
      density.setValue("scoring_method", "weighted_average",
                       "Method to combine the probabilities for RT and Mobility: 'weighted_average' uses "
                       "score=(1-w)*Pr(RT) + w*Pr(Dens); 'log_product' uses score=log(Pr(RT) * Pr(Dens)).");
      density.setValidStrings("scoring_method", {"weighted_average", "log_product"});

      Param defaults;
      // These two prefixes are the ones pairFinderParameters and densityParameters look up, so
      // they must be changed together.
      defaults.insert("StablePairFinder:", pairs);
      defaults.setSectionDescription("StablePairFinder", "Algorithm settings for the Stable Pair Finding method");
      defaults.insert("Density2D:", density);
      defaults.setSectionDescription("Density2D", "Algorithm settings for the Gaussian 2D-density method");
      return defaults;
    }

    Param pairFinderParameters(const Param& tool_parameters, double rt_mobility_weighting)
    {
      Param pairs = tool_parameters.copy("algorithm:StablePairFinder:", true);
      pairs.setValue("distance_RT:weight", 1.0 - rt_mobility_weighting, "");
      // The mobility settings are copied out before their section is removed, and the weight is
      // added to the copy so that it arrives as "distance_MZ:weight". With w = 0.3 the RT weight
      // becomes 0.7 and the mobility weight 0.3.
      Param mobility = pairs.copy("distance_mobility:", true);
      mobility.setValue("weight", rt_mobility_weighting, "");
      pairs.remove("distance_mobility:");
      pairs.insert("distance_MZ:", mobility);
      return pairs;
    }

    Param densityParameters(const Param& tool_parameters, double rt_mobility_weighting)
    {
      Param density = tool_parameters.copy("algorithm:Density2D:", true);
      density.setValue("rt_mobility_weighting", rt_mobility_weighting, "");
      return density;
    }

    void prepareDatabase(ConsensusMap& database, const String& label_key)
    {
      for (std::size_t k = 0; k < database.size(); ++k)
      {
        // Every entry starts from the same quality, so qualities stored in the database file do
        // not carry over into the matching.
        database[k].setQuality(1.0f);
        if (!database[k].metaValueExists(label_key))
        {
          throw Exception::InvalidValue(tool_source, 416, "<unknown>",
                                        "Input database does not contain the correct label '" + label_key +
                                            "' in entry #" + String(k) + "! Please fix your DB!");
        }
      }
    }

    UniqueIdIndex prepareQueryMap(FeatureMap& query, const String& label_key, std::ostream& log)
    {
      const String old_key = label_key + "_old";
      // Conflicts must be resolved before the index is built: emplace keeps the first position for
      // a repeated id, so a second feature with that id could not be found again.
      for (const UniqueIdChange& change : query.resolveUniqueIdConflicts())
        log << "Warning: " << change.describe("Feature", query.getLoadedFilePath()) << "\n";
      UniqueIdIndex index;
      for (std::size_t i = 0; i < query.size(); ++i)
      {
        Feature& feature = query[i];
        // The old label is copied before it is removed. A feature without a label gets no new
        // "_old" value.
        if (feature.metaValueExists(label_key)) feature.setMetaValue(old_key, feature.getMetaValue(label_key));
        feature.removeMetaValue(label_key);
        feature.setOverallQuality(1.0f);
        index.emplace(feature.getUniqueId(), i);
      }
      return index;
    }

    std::vector<DBHitList> findStablePairHits(const ConsensusMap& database, const FeatureMap& query,
                                              const String& label_key, const Param& pair_finder_parameters,
                                              const UniqueIdIndex& unique_ids)
    {
      // Sized up front so that position i belongs to query feature i; a feature without a pair
      // keeps its empty list.
      std::vector<DBHitList> hit_lists(query.size());
      std::vector<ConsensusMap> maps(2);
      maps[0] = database;
      // The conversion marks the query handles with query_map_index, which is how the loop below
      // tells them from the database's handles.
      MapConversion::convert(query_map_index, query, maps[1], MapConversion::ALL);

      StablePairFinder finder;
      finder.setParameters(pair_finder_parameters);
      ConsensusMap result;
      finder.run(maps, result);

      for (const ConsensusFeature& joined : result)
      {
        for (const FeatureHandle& handle : joined)
        {
          if (handle.getMapIndex() != query_map_index) continue;
          const auto found = unique_ids.find(handle.getUniqueId());
          if (found == unique_ids.end())
          {
            throw Exception::InvalidValue(tool_source, 221, "<unknown>",
                                          "ReferenceMatchRanker: Internal Error, UID not found!",
                                          String(handle.getUniqueId()));
          }
          hit_lists[found->second] =
              DBHitList{"StablePairFinder", {DBHit{labelOf(joined, label_key), joined.getQuality()}}};
          // Only the first query handle of a result feature is used, so one result feature gives a
          // hit to at most one query feature.
          break;
        }
      }
      return hit_lists;
    }

    std::vector<DBHitList> findDensityHits(const ConsensusMap& database, const FeatureMap& query,
                                           const String& label_key, const Param& density_parameters,
                                           std::ostream& out)
    {
      std::vector<DBHitList> hit_lists(query.size());
      const double cutoff = density_parameters.getValue("ZScore_cutoff");
      const String method = density_parameters.getValue("scoring_method").toString();
      const double w = density_parameters.getValue("rt_mobility_weighting");
      // The stop score is the value a candidate gets when its probabilities vanish: 0 for the
      // weighted average, minus infinity for the logarithm. An unknown method is rejected here,
      // before any model is estimated.
      double stop_score = 0.0;
      if (method == "log_product")
        stop_score = -std::numeric_limits<double>::infinity();
      else if (method != "weighted_average")
        throw Exception::InvalidValue(tool_source, 257, "<unknown>", "Scoring method unknown.", method);
      const bool weighted = method == "weighted_average";

      // Model k belongs to database entry k; the candidates store this index, and the label is
      // later read from the database through it.
      std::vector<Gauss2dDensityScoring> models;
      models.reserve(database.size());
      for (const ConsensusFeature& entry : database)
      {
        out << "-----\nDB " << labelOf(entry, label_key) << "\n";
        Gauss2dDensityScoring model;
        model.estimate(entry);
        models.push_back(model);
      }

      for (std::size_t j = 0; j < query.size(); ++j)
      {
        out << "----\nf" << j << "\n";
        std::vector<Candidate> candidates;
        for (std::size_t k = 0; k < models.size(); ++k)
        {
          const auto [z_rt, z_mobility] = models[k].getZScore(query[j]);
          // Exceeding the cutoff in one dimension is enough to drop the entry, while a value equal
          // to it passes: with cutoff 5, z-scores of 5 and 1 stay and 5.1 and 0 are dropped.
          if (z_rt > cutoff || z_mobility > cutoff)
          {
            out << "inv. z-score " << z_rt << ", " << z_mobility << "\n";
            continue;
          }
          const auto [p_rt, p_density] = models[k].getProbability(query[j]);
          // With w = 0.25, p_rt = 0.8 and p_density = 0.4 the weighted score is 0.75 * 0.8 + 0.25
          // * 0.4 = 0.7. The logarithms are added rather than taken of the product, because two
          // probabilities of 1e-200 would multiply to 0, while their sum is about -921.
          const double score = weighted ? (1.0 - w) * p_rt + w * p_density : std::log(p_density) + std::log(p_rt);
          candidates.emplace_back(score, k);
          out << k << ", " << score << "\n";
        }
        std::sort(candidates.begin(), candidates.end(), rankedBefore);

        DBHitList& hits = hit_lists[j];
        // The name is set before any candidate is examined, so a feature with no density hit still
        // records the method, with a count of 0.
        hits.name = "Density2D";
        for (const auto& [score, k] : candidates)
        {
          // Candidates are in descending order, so the first one at the stop score ends the list:
          // 0.6, 0.2, 0.1 keeps two hits, and 0.6, 0, 0 keeps one.
          if (hits.hits.size() >= 2 || score == stop_score) break;
          hits.hits.push_back(DBHit{labelOf(database[k], label_key), score});
        }
      }
      return hit_lists;
    }

    void annotate(FeatureMap& query, const String& label_key, const std::vector<DBHitList>& stable_pair_hits,
                  const std::vector<DBHitList>& density_hits)
    {
      for (std::size_t i = 0; i < query.size(); ++i)
      {
        Feature& feature = query[i];
        const DBHitList& pairs = stable_pair_hits[i];
        const DBHitList& density = density_hits[i];
        // The emptiness checks come first because front() on an empty vector is undefined. Only
        // the top density hit counts: pair label A against density hits B, A is no agreement,
        // though both lists are still written out.
        const bool agreed =
            !pairs.hits.empty() && !density.hits.empty() && pairs.hits.front().label == density.hits.front().label;
        feature.setOverallQuality(agreed ? static_cast<float>(pairs.hits.front().quality) : 0.0f);
        // Without agreement the label is set to an empty string rather than removed, so every
        // feature carries the key afterwards; the previous label remains under the "_old" key.
        feature.setMetaValue(label_key, agreed ? pairs.hits.front().label : String());
        pairs.writeMetaValues(feature, MetaValueKeys::stable_pair_hits);
        density.writeMetaValues(feature, MetaValueKeys::density_hits);
      }
    }
  }
}
