/*
 * Pairs the elements of exactly two consensus maps when each is the other's nearest neighbour and
 * no rival on either side comes close. run() first collects the nearest and second-nearest
 * distance for both maps through distance(), then decides on the pairs in a second pass, because
 * an element's rivals are known only after all candidates have been offered. Each input element
 * ends up in the result once, either in a pair or as a singleton. The limits, exponents and
 * weights come from members that updateMembers_() fills from the parameters.
 */
#include <Tarvex/ANALYSIS/MAPMATCHING/StablePairFinder.h>

#include <Tarvex/CONCEPT/Exception.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace Tarvex
{
  namespace
  {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    /// The nearest and second-nearest distance of one element to the other map's elements.
    struct Neighbours
    {
      std::size_t nearest = none;
      double nearest_distance = infinity;
      double second_distance = infinity;

      void offer(std::size_t candidate, double distance)
      {
        if (distance < nearest_distance)
        {
          // The old nearest becomes the second before it is overwritten. Offering 5, 3, 4 leaves
          // nearest 3 and second 4.
          second_distance = nearest_distance;
          nearest_distance = distance;
          nearest = candidate;
        }
        else if (distance < second_distance)
        {
          second_distance = distance; // also a tie with the nearest
        }
      }
    };

    void describeInputs(const ConsensusMap& input, ConsensusMap& result)
    {
      for (const auto& [index, description] : input.getFileDescriptions())
        result.getFileDescriptions().emplace(index, description);
    }

    ConsensusFeature singleton(const ConsensusFeature& element)
    {
      ConsensusFeature copy = element;
      // An unpaired element gets the low end of the 0 to 1 range in which pairs are scored.
      copy.setQuality(0.0f);
      return copy;
    }

    ConsensusFeature pairOf(const ConsensusFeature& first, const ConsensusFeature& second, double quality)
    {
      ConsensusFeature pair((first.getRT() + second.getRT()) / 2.0, (first.getMZ() + second.getMZ()) / 2.0,
                            (first.getIntensity() + second.getIntensity()) / 2.0f);
      for (const FeatureHandle& handle : first) pair.insert(handle);
      for (const FeatureHandle& handle : second) pair.insert(handle);
      std::vector<String> keys;
      second.getKeys(keys);
      // The second element's meta values go in before the first's, so the first wins for a key
      // that both carry. The charge, too, is taken from the first element.
      for (const String& key : keys) pair.setMetaValue(key, second.getMetaValue(key));
      first.getKeys(keys);
      for (const String& key : keys) pair.setMetaValue(key, first.getMetaValue(key));
      pair.setCharge(first.getCharge());
      pair.setQuality(static_cast<float>(quality));
      pair.setUniqueId();
      return pair;
    }
  }

  StablePairFinder::StablePairFinder() : DefaultParamHandler("StablePairFinder")
  {
    // The minimum of 1 matters to run(): with a smaller factor, two equally near candidates could
    // pass as a stable pair.
    defaults_.setValue("second_nearest_gap", 2.0,
                       "Only pair elements whose second-nearest neighbours (on both sides) are farther than this "
                       "factor times the distance of the pair itself.");
    defaults_.setMinFloat("second_nearest_gap", 1.0);

    // Declares the same three parameters for either dimension, under the names that read() in
    // updateMembers_() builds from the same prefixes.
    auto dimension = [this](const String& prefix, double max_difference, const String& what) {
      defaults_.setValue(prefix + "max_difference", max_difference, "Never pair elements whose " + what +
                                                                       " difference is larger.");
      defaults_.setMinFloat(prefix + "max_difference", 0.0);
      defaults_.setValue(prefix + "exponent", 1.0,
                         "Normalised " + what + " differences ([0-1], relative to 'max_difference') are raised to "
                         "this power.", {"advanced"});
      defaults_.setMinFloat(prefix + "exponent", 0.0);
      defaults_.setValue(prefix + "weight", 1.0, "Weight of the " + what + " term of the distance.");
      defaults_.setMinFloat(prefix + "weight", 0.0);
    };
    dimension("distance_RT:", 100.0, "RT");
    defaults_.setSectionDescription("distance_RT", "Distance component based on RT differences");
    dimension("distance_MZ:", 0.3, "m/z (drift)");
    defaults_.setValue("distance_MZ:unit", "V*s/m^2",
                       "Unit of 'max_difference': the unit of the positions themselves (V*s/m^2) or ppm of them.");
    defaults_.setValidStrings("distance_MZ:unit", {"V*s/m^2", "ppm"});
    defaults_.setSectionDescription("distance_MZ", "Distance component based on m/z (drift) differences");
    defaultsToParam_();
  }

  void StablePairFinder::updateMembers_()
  {
    // distance() and run() read these members and not param_, so a parameter takes effect only
    // through this copy.
    second_nearest_gap_ = param_.getValue("second_nearest_gap");
    auto read = [this](const String& prefix, Dimension& dimension) {
      dimension.max_difference = param_.getValue(prefix + "max_difference");
      dimension.exponent = param_.getValue(prefix + "exponent");
      dimension.weight = param_.getValue(prefix + "weight");
    };
    read("distance_RT:", rt_);
    read("distance_MZ:", mz_);
    mz_in_ppm_ = param_.getValue("distance_MZ:unit").toString() == "ppm";
  }

  double StablePairFinder::Dimension::term(double difference) const
  {
    if (!(difference <= max_difference)) return infinity; // also NaN
    // With a limit of 0 only a difference of 0 gets this far, and the test avoids 0 / 0. Otherwise
    // a difference of 25 with limit 100, exponent 2 and weight 1 yields 0.25 * 0.25 = 0.0625.
    const double normalised = max_difference > 0.0 ? difference / max_difference : 0.0;
    if (exponent == 1.0) return weight * normalised;
    if (exponent == 2.0) return weight * normalised * normalised;
    return weight * std::pow(normalised, exponent);
  }

  // Sum of the two weighted terms, or infinity as soon as one dimension exceeds its limit, which
  // run() takes as "not a candidate".
  double StablePairFinder::distance(const BaseFeature& left, const BaseFeature& right) const
  {
    const double rt_term = rt_.term(std::fabs(left.getRT() - right.getRT()));
    if (rt_term == infinity) return infinity;
    double mz_difference = std::fabs(left.getMZ() - right.getMZ());
    // ppm is relative to the mean of both absolute positions: 500 and 500.001 differ by about 2
    // ppm. The test for a positive difference keeps two positions of 0 from dividing by zero.
    if (mz_in_ppm_ && mz_difference > 0.0)
      mz_difference = mz_difference / ((std::fabs(left.getMZ()) + std::fabs(right.getMZ())) / 2.0) * 1e6;
    const double mz_term = mz_.term(mz_difference);
    return mz_term == infinity ? infinity : rt_term + mz_term;
  }

  void StablePairFinder::run(const std::vector<ConsensusMap>& input_maps, ConsensusMap& result_map) const
  {
    if (input_maps.size() != 2)
    {
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "StablePairFinder: exactly two input maps are paired, got " +
                                           String(input_maps.size()));
    }
    const ConsensusMap& first = input_maps[0];
    const ConsensusMap& second = input_maps[1];

    // The second map's elements with a usable RT, by RT, so that each element of the first map
    // only meets the candidates within the RT limit.
    std::vector<std::size_t> by_rt;
    // A NaN would break the ordering that the sort and the binary search rely on. Such elements
    // stay unpaired and come out as singletons.
    for (std::size_t j = 0; j < second.size(); ++j)
      if (!std::isnan(second[j].getRT())) by_rt.push_back(j);
    std::stable_sort(by_rt.begin(), by_rt.end(),
                     [&](std::size_t a, std::size_t b) { return second[a].getRT() < second[b].getRT(); });

    std::vector<Neighbours> of_first(first.size());
    std::vector<Neighbours> of_second(second.size());
    for (std::size_t i = 0; i < first.size(); ++i)
    {
      const double rt = first[i].getRT();
      if (std::isnan(rt)) continue;
      // Jumps to the first candidate inside the window: for RT 500 and a limit of 100, the loop
      // runs from 400 to 600 inclusive.
      auto begin = std::lower_bound(by_rt.begin(), by_rt.end(), rt - rt_.max_difference,
                                    [&](std::size_t j, double value) { return second[j].getRT() < value; });
      for (auto it = begin; it != by_rt.end() && second[*it].getRT() <= rt + rt_.max_difference; ++it)
      {
        const double d = distance(first[i], second[*it]);
        if (d == infinity) continue;
        // One distance serves both sides, so the second map needs no search of its own.
        of_first[i].offer(*it, d);
        of_second[*it].offer(i, d);
      }
    }

    result_map.clear(true);
    describeInputs(first, result_map);
    describeInputs(second, result_map);
    std::vector<bool> second_paired(second.size(), false);
    // The largest distance a candidate can have, as each normalised difference is at most 1 before
    // weighting.
    const double weights = rt_.weight + mz_.weight;
    for (std::size_t i = 0; i < first.size(); ++i)
    {
      const Neighbours& mine = of_first[i];
      const std::size_t j = mine.nearest;
      // The comparisons are strict, so a tie with the nearest is never stable, even at distance 0.
      // A missing rival has an infinite distance and passes.
      const bool stable = j != none && of_second[j].nearest == i &&
                          mine.second_distance > second_nearest_gap_ * mine.nearest_distance &&
                          of_second[j].second_distance > second_nearest_gap_ * mine.nearest_distance;
      if (!stable)
      {
        result_map.push_back(singleton(first[i]));
        continue;
      }
      const double d = mine.nearest_distance;
      // Stability implies that the rival is farther than 0, so the division below is defined. With
      // d = 0.2, weights 2 and rival 0.8, closeness 0.9 times distinctness 0.75 gives quality
      // 0.675.
      const double rival = std::min(mine.second_distance, of_second[j].second_distance);
      const double closeness = weights > 0.0 ? 1.0 - d / weights : 1.0;
      const double distinctness = rival == infinity ? 1.0 : 1.0 - d / rival;
      result_map.push_back(pairOf(first[i], second[j], std::clamp(closeness * distinctness, 0.0, 1.0)));
      // An element of the second map has a single nearest partner, so it cannot be paired twice.
      second_paired[j] = true;
    }
    for (std::size_t j = 0; j < second.size(); ++j)
      if (!second_paired[j]) result_map.push_back(singleton(second[j]));
  }
}
