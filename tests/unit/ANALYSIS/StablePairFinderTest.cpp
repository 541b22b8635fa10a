/*
 * Checks how two consensus maps are joined into pairs of elements. Small input maps are built from
 * (RT, m/z) positions, a finder is configured with limits and a gap factor, and run writes a
 * result map that is reduced to lists of handle ids for comparison. The ids are the link between
 * input and output: tests number the first map from 1 and the second from 11, so {1, 11} is a pair
 * and {12} a singleton. Expected lists depend on the result order, which follows the first map's
 * elements and ends with the unpaired elements of the second.
 */
#include <Tarvex/ANALYSIS/MAPMATCHING/StablePairFinder.h>
#include <Tarvex/CONCEPT/Exception.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Tarvex;

namespace
{
  /// A consensus map of single-handle elements at (RT, m/z), map index `map_index`, ids from
  /// `first_id` on, each with the meta value "name".
  ConsensusMap mapOf(std::uint64_t map_index, std::uint64_t first_id,
                     const std::vector<std::pair<double, double>>& positions)
  {
    ConsensusMap map;
    // The file description is registered under the same index that the handles carry, so that a
    // result can be checked for having taken over the descriptions of both inputs.
    map.getFileDescriptions()[map_index].filename = "map" + String(map_index);
    for (std::size_t i = 0; i < positions.size(); ++i)
    {
      BaseFeature element(positions[i].first, positions[i].second, 100.0f);
      element.setUniqueId(first_id + i);
      element.setMetaValue("name", String(map_index) + "/" + String(i));
      map.emplace_back(map_index, element);
      // Inputs start with quality 1, so a singleton that comes out with quality 0 shows that the
      // finder sets the value itself.
      map.back().setQuality(1.0f);
    }
    return map;
  }

  StablePairFinder finder(double gap = 2.0, double rt_max = 10.0, double mz_max = 1.0, const String& unit = "V*s/m^2")
  {
    // Starts from the finder's own parameters and overwrites four of them, so the exponents and
    // weights keep their defaults. The changed Param takes effect only through setParameters.
    StablePairFinder f;
    Param p = f.getParameters();
    p.setValue("second_nearest_gap", gap);
    p.setValue("distance_RT:max_difference", rt_max);
    p.setValue("distance_MZ:max_difference", mz_max);
    p.setValue("distance_MZ:unit", unit);
    f.setParameters(p);
    return f;
  }

  /// For each result feature: the ids of its handles.
  std::vector<std::vector<std::uint64_t>> groups(const ConsensusMap& result)
  {
    std::vector<std::vector<std::uint64_t>> out;
    for (const ConsensusFeature& f : result)
    {
      out.emplace_back();
      for (const FeatureHandle& h : f) out.back().push_back(h.getUniqueId());
    }
    return out;
  }

  using Groups = std::vector<std::vector<std::uint64_t>>;
}

TEST(StablePairFinder, DistanceIsNormalisedWeightedAndLimited)
{
  // The m/z limit is 0.5 here. Each difference is divided by its limit and the terms are added: 5
  // / 10 for RT plus 0.25 / 0.5 for m/z gives 1.0.
  StablePairFinder f = finder(2.0, 10.0, 0.5);
  BaseFeature a(100.0, 1.0, 1.0f), b(105.0, 1.25, 1.0f);
  EXPECT_DOUBLE_EQ(f.distance(a, b), 0.5 + 0.5);
  // A difference beyond its limit (10.5 s against 10, then 0.6 against 0.5) makes the whole
  // distance infinite, however well the other dimension fits. A NaN position must end the same
  // way, because NaN would otherwise slip through comparisons.
  EXPECT_EQ(f.distance(a, BaseFeature(110.5, 1.0, 1.0f)), std::numeric_limits<double>::infinity());
  EXPECT_EQ(f.distance(a, BaseFeature(100.0, 1.6, 1.0f)), std::numeric_limits<double>::infinity());
  EXPECT_EQ(f.distance(a, BaseFeature(std::nan(""), 1.0, 1.0f)), std::numeric_limits<double>::infinity());

  // ppm of the mean magnitude; squared RT term with weight 0.5
  StablePairFinder ppm = finder(2.0, 10.0, 100.0, "ppm");
  Param p = ppm.getParameters();
  p.setValue("distance_RT:exponent", 2.0);
  p.setValue("distance_RT:weight", 0.5);
  ppm.setParameters(p);
  // RT: (4 / 10) squared is 0.16, times weight 0.5. m/z: 0.05 at a mean of 1000 is 50 ppm, half
  // the limit of 100. The weighted terms are summed without dividing by the weights.
  EXPECT_NEAR(ppm.distance(BaseFeature(100.0, 999.975, 1.0f), BaseFeature(104.0, 1000.025, 1.0f)),
              0.5 * 0.16 + 0.5, 1e-9);
  // 0.2 at about 1000 is 200 ppm, twice the limit.
  EXPECT_EQ(ppm.distance(BaseFeature(100.0, 1000.0, 1.0f), BaseFeature(100.0, 1000.2, 1.0f)),
            std::numeric_limits<double>::infinity());
}

TEST(StablePairFinder, MutualNearestNeighboursPairAndTheRestAreSingletons)
{
  // first map: A at 100, B at 200, C at 300; second: x near A, y near B, z far from everything
  const ConsensusMap first = mapOf(0, 1, {{100.0, 1.0}, {200.0, 1.0}, {300.0, 1.0}});
  // Map index 7 rather than 1 shows that the index comes from the handles and not from the
  // position in the input list.
  const ConsensusMap second = mapOf(7, 11, {{101.0, 1.0}, {199.0, 1.1}, {500.0, 1.0}});
  ConsensusMap result;
  finder().run({first, second}, result);

  EXPECT_EQ(groups(result), (Groups{{1, 11}, {2, 12}, {3}, {13}}));
  const ConsensusFeature& pair = result[0];
  // The pair lies at the mean of its two elements, (100 + 101) / 2.
  EXPECT_DOUBLE_EQ(pair.getRT(), 100.5);
  EXPECT_EQ(pair.getMetaValue("name").toString(), "0/0"); // the first map's value wins
  EXPECT_GT(pair.getQuality(), 0.0f);
  EXPECT_LE(pair.getQuality(), 1.0f);
  EXPECT_EQ(result[2].getQuality(), 0.0f);
  EXPECT_EQ(result[3].getMetaValue("name").toString(), "7/2");
  EXPECT_EQ(result.getFileDescriptions().size(), 2u);
}

TEST(StablePairFinder, NearestButNotMutualDoesNotPair)
{
  // x is A's nearest, but B is nearer to x: B pairs with x, A stays alone
  const ConsensusMap first = mapOf(0, 1, {{100.0, 1.0}, {103.0, 1.0}});
  const ConsensusMap second = mapOf(1, 11, {{104.0, 1.0}});
  ConsensusMap result;
  // Gap 1 keeps the gap rule from deciding: A to x is 0.4, B to x is 0.1, so only the missing
  // mutuality leaves A alone.
  finder(1.0).run({first, second}, result);
  EXPECT_EQ(groups(result), (Groups{{1}, {2, 11}}));
}

TEST(StablePairFinder, GapRuleOnBothSides)
{
  struct Case
  {
    const char* what;
    double gap;
    std::vector<std::pair<double, double>> first, second;
    Groups expected;
  };
  // distances: RT difference / 10 (m/z equal)
  const std::vector<Case> cases{
      {"rival of the first element at 3x the pair distance, gap 2", 2.0, {{100, 1}}, {{101, 1}, {103, 1}},
       {{1, 11}, {12}}},
      {"rival at 1.5x the pair distance, gap 2", 2.0, {{100, 1}}, {{101, 1}, {101.5, 1}}, {{1}, {11}, {12}}},
      {"rival at 1.5x, gap 1.4", 1.4, {{100, 1}}, {{101, 1}, {101.5, 1}}, {{1, 11}, {12}}},
      {"rival of the second element at 1.5x, gap 2", 2.0, {{100, 1}, {102.5, 1}}, {{101, 1}}, {{1}, {2}, {11}}},
      {"rival beyond the limit does not count", 2.0, {{100, 1}}, {{101, 1}, {111, 1}}, {{1, 11}, {12}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    ConsensusMap result;
    finder(c.gap).run({mapOf(0, 1, c.first), mapOf(1, 11, c.second)}, result);
    EXPECT_EQ(groups(result), c.expected);
  }
}

TEST(StablePairFinder, TiesNeverPair)
{
  // One result serves all three runs, so run must replace what it held. With gap 1 an equally
  // distant rival would satisfy a plain "at least 1 x" comparison, even as 0 against 0, so ties
  // need to be refused explicitly.
  ConsensusMap result;
  // two candidates at one distance, and two identical candidates at distance 0
  finder(1.0).run({mapOf(0, 1, {{100, 1}}), mapOf(1, 11, {{99, 1}, {101, 1}})}, result);
  EXPECT_EQ(groups(result), (Groups{{1}, {11}, {12}}));
  finder(1.0).run({mapOf(0, 1, {{100, 1}}), mapOf(1, 11, {{100, 1}, {100, 1}})}, result);
  EXPECT_EQ(groups(result), (Groups{{1}, {11}, {12}}));
  // two elements of the first map equally near one candidate
  finder(1.0).run({mapOf(0, 1, {{99, 1}, {101, 1}}), mapOf(1, 11, {{100, 1}})}, result);
  EXPECT_EQ(groups(result), (Groups{{1}, {2}, {11}}));
}

TEST(StablePairFinder, QualityFallsWithDistanceAndRivals)
{
  auto quality = [](const std::vector<std::pair<double, double>>& second) {
    ConsensusMap result;
    finder(1.0).run({mapOf(0, 1, {{100, 1}}), mapOf(1, 11, second)}, result);
    // If the first result is no pair, -1 is returned, which none of the exact values expected
    // below can match.
    return result[0].size() == 2 ? result[0].getQuality() : -1.0f;
  };
  EXPECT_FLOAT_EQ(quality({{100, 1}}), 1.0f);       // same position, no rival
  EXPECT_FLOAT_EQ(quality({{105, 1}}), 0.75f);      // closeness 1 - 0.5 / 2
  // Closeness 0.75 as before, times 0.5 because the partner's distance 0.5 is half the rival's
  // 1.0. The rival sits exactly at the 10 s limit and still counts.
  EXPECT_FLOAT_EQ(quality({{105, 1}, {110, 1}}), 0.75f * 0.5f); // rival at twice the distance
  EXPECT_GT(quality({{101, 1}}), quality({{102, 1}}));
}

TEST(StablePairFinder, ResultOrderDoesNotDependOnTheSecondMapsOrder)
{
  const ConsensusMap first = mapOf(0, 1, {{100, 1}, {200, 1}});
  ConsensusMap second = mapOf(1, 11, {{201, 1}, {101, 1}, {400, 1}});
  ConsensusMap result, reversed_result;
  finder().run({first, second}, result);
  // The ids were assigned when the map was built, so they travel with the elements and the
  // expected groups stay the same.
  std::reverse(second.begin(), second.end());
  finder().run({first, second}, reversed_result);
  EXPECT_EQ(groups(result), (Groups{{1, 12}, {2, 11}, {13}}));
  EXPECT_EQ(groups(reversed_result), (Groups{{1, 12}, {2, 11}, {13}}));
}

TEST(StablePairFinder, EmptyMapsAndWrongInputCount)
{
  // The result starts with a foreign element of id 1, which must be gone after the run.
  ConsensusMap result = mapOf(0, 1, {{1, 1}});
  finder().run({ConsensusMap(), mapOf(1, 11, {{100, 1}})}, result);
  EXPECT_EQ(groups(result), (Groups{{11}}));
  finder().run({ConsensusMap(), ConsensusMap()}, result);
  EXPECT_TRUE(result.empty());
  // One map is too few: the finder needs exactly the two sides of a pairing.
  EXPECT_THROW(finder().run({ConsensusMap()}, result), Exception::IllegalArgument);
}

TEST(StablePairFinder, ParametersOfTheReferenceMatching)
{
  // the keys and values the reference matching sets are accepted as they are
  StablePairFinder f;
  // Built from scratch instead of from getParameters, so it also shows that a set holding only
  // these keys is accepted.
  Param p;
  p.setValue("second_nearest_gap", 1.0);
  p.setValue("distance_RT:max_difference", 10.0);
  p.setValue("distance_RT:exponent", 1.0);
  p.setValue("distance_RT:weight", 0.0);
  p.setValue("distance_MZ:max_difference", 0.3);
  p.setValue("distance_MZ:unit", "ppm");
  p.setValue("distance_MZ:exponent", 1.0);
  p.setValue("distance_MZ:weight", 1.0);
  EXPECT_NO_THROW(f.setParameters(p));
  // A gap of 1.0 was accepted above, 0.5 is refused: it would admit a partner with a rival nearer
  // than itself.
  p.setValue("second_nearest_gap", 0.5);
  EXPECT_THROW(f.setParameters(p), Exception::InvalidParameter);
}
