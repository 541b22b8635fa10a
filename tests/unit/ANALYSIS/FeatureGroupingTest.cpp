// Grouping features of several maps: by label, by coordinates through a pair finder, and the
// transfer of sub-features from consensus inputs.
#include <Tarvex/ANALYSIS/IMS/IMSFeatureGroupingAlgorithmAnnotation.h>
#include <Tarvex/ANALYSIS/MAPMATCHING/FeatureGroupingAlgorithmUnlabeled.h>
#include <Tarvex/CONCEPT/Exception.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

using namespace Tarvex;
using ::testing::HasSubstr;

namespace
{
  using Handles = std::set<std::pair<std::uint64_t, std::uint64_t>>; // map index, unique id

  Handles handlesOf(const ConsensusFeature& group)
  {
    Handles handles;
    for (const FeatureHandle& handle : group) handles.insert({handle.getMapIndex(), handle.getUniqueId()});
    return handles;
  }

  // A null label writes no meta value, while an empty string writes an empty one; the grouping
  // must treat both as unlabelled.
  Feature feature(std::uint64_t id, const char* label, double rt = 10.0, float intensity = 100.0f)
  {
    Feature f(rt, 0.5, intensity);
    f.setUniqueId(id);
    if (label) f.setMetaValue("label", label);
    return f;
  }

  FeatureMap featureMap(const std::vector<Feature>& features, const char* path, std::uint64_t id)
  {
    FeatureMap map;
    map.assign(features.begin(), features.end());
    map.setLoadedFilePath(path);
    map.setUniqueId(id);
    return map;
  }

  /// A minimal pair finder: pairs the mutual nearest groups by RT within "max_rt_distance" and
  /// returns only the pairs. Its faults can be switched on to test what the grouping checks.
  class StandInPairFinder : public DefaultParamHandler
  {
  public:
    enum class Fault
    {
      NONE,
      INVENTS_A_HANDLE,
      DROPS_A_HANDLE
    };

    explicit StandInPairFinder(Fault fault = Fault::NONE) : DefaultParamHandler("StandInPairFinder"), fault_(fault)
    {
      defaults_.setValue("max_rt_distance", 1.0, "Largest RT distance of a pair.");
      defaultsToParam_();
    }

    // Expects two maps. A pair needs each group to be the nearest of the other: in the first two
    // maps of mapsToPair, 20 is nearest to 10.5, but 10.5 is nearest to 10, so 20 finds no
    // partner.
    void run(const std::vector<ConsensusMap>& maps, ConsensusMap& result)
    {
      ++runs;
      const double max_distance = param_.getValue("max_rt_distance");
      result.clear(false);
      for (std::size_t i = 0; i < maps[0].size(); ++i)
      {
        const std::size_t j = nearest(maps[0][i], maps[1]);
        // An empty second map yields none, which must be caught before it is used as an index.
        if (j == none || nearest(maps[1][j], maps[0]) != i) continue;
        // A distance equal to the limit still pairs, as 30 and 31 do with the default of 1.0.
        if (std::fabs(maps[0][i].getRT() - maps[1][j].getRT()) > max_distance) continue;
        ConsensusFeature pair(maps[0][i]);
        for (const FeatureHandle& handle : maps[1][j]) pair.insert(handle);
        // Pairs of single features are spared: a handle goes missing only once a pair holds three
        // or more.
        if (fault_ == Fault::DROPS_A_HANDLE && pair.size() > 2)
        {
          ConsensusFeature::HandleSetType kept(pair.getFeatures());
          kept.erase(kept.begin());
          pair.setFeatures(kept);
        }
        result.push_back(pair);
      }
      // Map index 7 with id 999 belongs to no input of the test that uses this fault.
      if (fault_ == Fault::INVENTS_A_HANDLE && !result.empty())
        result[0].insert(FeatureHandle(7, Peak2D(1.0, 1.0, 1.0f), 999));
    }

    int runs = 0;

  private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    static std::size_t nearest(const ConsensusFeature& group, const ConsensusMap& others)
    {
      std::size_t best = none;
      // The strict comparison keeps the first of several equally near groups, and testing best for
      // none first avoids indexing with it.
      for (std::size_t k = 0; k < others.size(); ++k)
        if (best == none ||
            std::fabs(others[k].getRT() - group.getRT()) < std::fabs(others[best].getRT() - group.getRT()))
          best = k;
      return best;
    }

    Fault fault_;
  };

  static_assert(ConsensusPairFinder<StandInPairFinder>);

  /// Three maps whose features pair by RT within 1 s: 10/10.5 (maps 0, 1), 20/20.2 (maps 0, 2)
  /// and 30/31 (maps 0, 1); 50 (map 1) and 70 (map 2) stay alone.
  std::vector<FeatureMap> mapsToPair()
  {
    return {featureMap({feature(1, nullptr, 10.0, 100.0f), feature(2, nullptr, 20.0), feature(3, nullptr, 30.0)},
                       "a.featureXML", 91),
            featureMap({feature(11, nullptr, 10.5, 300.0f), feature(12, nullptr, 31.0), feature(13, nullptr, 50.0)},
                       "b.featureXML", 92),
            featureMap({feature(21, nullptr, 20.2), feature(22, nullptr, 70.0)}, "c.featureXML", 93)};
  }

  // Neither the order of groups nor that of handles counts. Groups with identical handles would
  // merge into one entry, so the number of groups shows only in the map itself.
  std::set<Handles> groupsOf(const ConsensusMap& map)
  {
    std::set<Handles> groups;
    for (const ConsensusFeature& group : map) groups.insert(handlesOf(group));
    return groups;
  }
}

TEST(AnnotationGrouping, FeaturesWithOneLabelFormOneGroupAcrossAllMaps)
{
  const std::vector<FeatureMap> maps{
      featureMap({feature(1, "a", 10.0, 100.0f), feature(2, "b"), feature(3, nullptr)}, "runs/a.featureXML", 91),
      featureMap({feature(11, "a", 12.0, 300.0f), feature(12, ""), feature(13, "b"), feature(14, "b")},
                 "runs/b.featureXML", 92),
      featureMap({feature(21, "a", 14.0, 200.0f)}, "runs/c.featureXML", 93)};
  ConsensusMap out;
  out.push_back(ConsensusFeature(1.0, 1.0, 1.0f)); // replaced
  // Index 1 is described in advance to show that only missing descriptions are filled in.
  out.getFileDescriptions()[1].filename = "given by the caller";
  out.getDataProcessing().resize(1);
  IMSFeatureGroupingAlgorithmAnnotation().groupFeatureMaps(maps, out);

  // In order of first appearance; two "b" features of map 1 join one group; unlabelled ones
  // (also the empty label) stay alone.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(handlesOf(out[0]), (Handles{{0, 1}, {1, 11}, {2, 21}}));
  EXPECT_EQ(handlesOf(out[1]), (Handles{{0, 2}, {1, 13}, {1, 14}}));
  EXPECT_EQ(handlesOf(out[2]), (Handles{{0, 3}}));
  EXPECT_EQ(handlesOf(out[3]), (Handles{{1, 12}}));
  EXPECT_EQ(out[0].getMetaValue("label"), DataValue("a"));
  EXPECT_EQ(out[1].getMetaValue("label"), DataValue("b"));
  EXPECT_FALSE(out[2].metaValueExists("label"));
  EXPECT_FALSE(out[3].metaValueExists("label"));

  // The group lies at the mean of its features: (10 + 12 + 14) / 3 = 12, and (100 + 300 + 200) / 3
  // = 200 for the intensity.
  EXPECT_DOUBLE_EQ(out[0].getRT(), 12.0);
  EXPECT_FLOAT_EQ(out[0].getIntensity(), 200.0f);
  std::set<std::uint64_t> ids;
  for (const ConsensusFeature& group : out) ids.insert(group.getUniqueId());
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids.count(UniqueIdInterface::INVALID), 0u);

  // The caller's description stays; the others describe the inputs.
  EXPECT_EQ(out.getFileDescriptions().at(1).filename, "given by the caller");
  EXPECT_EQ(out.getFileDescriptions().at(0).filename, "runs/a.featureXML");
  EXPECT_EQ(out.getFileDescriptions().at(0).size, 3u);
  EXPECT_EQ(out.getFileDescriptions().at(2).unique_id, 93u);
  EXPECT_EQ(out.getDataProcessing().size(), 1u);
}

// A handle refers to its element by map index and unique id, so an element without an id, or with
// one already used in its map, could not be found again. Both cases are refused with the output
// left as it was, and the message counts maps and elements from 0.
TEST(AnnotationGrouping, ElementsThatNoHandleCouldNameAreRefused)
{
  const std::vector<std::pair<const char*, std::vector<Feature>>> cases{
      {"has no unique id", {feature(1, "a"), feature(UniqueIdInterface::INVALID, "b")}},
      {"repeats the unique id", {feature(5, "a"), feature(5, "b")}},
  };
  for (const auto& [message, features] : cases)
  {
    SCOPED_TRACE(message);
    ConsensusMap out;
    out.push_back(ConsensusFeature(1.0, 1.0, 1.0f));
    const ConsensusMap before(out);
    const std::vector<FeatureMap> maps{featureMap({feature(9, "a")}, "ok.featureXML", 1),
                                       featureMap(features, "bad.featureXML", 2)};
    try
    {
      IMSFeatureGroupingAlgorithmAnnotation().groupFeatureMaps(maps, out);
      ADD_FAILURE() << "no exception";
    }
    catch (const Exception::InvalidValue& e)
    {
      EXPECT_THAT(e.what(), HasSubstr("element #1 of input map 1 ('bad.featureXML') " + std::string(message)));
    }
    EXPECT_EQ(out, before);
  }
}

// Grouping consensus maps first yields handles that name whole input groups by input index and
// group id. transferSubelements then replaces each by the handles inside that group. Because each
// input numbers its maps on its own, the indices are renumbered across all inputs: handle {1, 200}
// becomes {2, 7} and {3, 8}, where 0 and 5 were the indices in input 1.
TEST(AnnotationGrouping, ConsensusInputsGroupAndTheirSubFeaturesMoveIntoTheResult)
{
  const auto group = [](std::uint64_t id, const char* label, const Handles& handles)
  {
    ConsensusFeature g(10.0, 0.5, 1.0f);
    g.setUniqueId(id);
    if (label) g.setMetaValue("label", label);
    for (const auto& [map_index, handle_id] : handles)
      g.insert(FeatureHandle(map_index, Peak2D(10.0, 0.5, 1.0f), handle_id));
    return g;
  };
  std::vector<ConsensusMap> maps(2);
  maps[0].getFileDescriptions()[0].filename = "a";
  maps[0].getFileDescriptions()[1].filename = "b";
  maps[0].push_back(group(100, "x", {{0, 1}, {1, 2}}));
  maps[0].push_back(group(101, "y", {{1, 3}}));
  maps[1].getFileDescriptions()[0].filename = "c";
  maps[1].getFileDescriptions()[5].filename = "d";
  maps[1].push_back(group(200, "x", {{0, 7}, {5, 8}}));
  maps[1].push_back(group(201, nullptr, {{5, 9}}));
  maps[1].push_back(group(202, nullptr, {{9, 4}})); // map index 9 is not described

  IMSFeatureGroupingAlgorithmAnnotation grouping;
  ConsensusMap out;
  grouping.groupConsensusMaps(maps, out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(handlesOf(out[0]), (Handles{{0, 100}, {1, 200}}));
  EXPECT_EQ(handlesOf(out[1]), (Handles{{0, 101}}));

  // Kept in the state before the transfer, since the broken results below must start from there: a
  // second transfer would look up sub-feature handles as if they named groups.
  const ConsensusMap grouped(out);
  grouping.transferSubelements(maps, out);
  // Input 0's indices 0, 1 stay; input 1's indices 0, 5, 9 become 2, 3, 4.
  EXPECT_EQ(handlesOf(out[0]), (Handles{{0, 1}, {1, 2}, {2, 7}, {3, 8}}));
  EXPECT_EQ(handlesOf(out[1]), (Handles{{1, 3}}));
  EXPECT_EQ(handlesOf(out[2]), (Handles{{3, 9}}));
  EXPECT_EQ(handlesOf(out[3]), (Handles{{4, 4}}));
  std::vector<String> names;
  // The undescribed index 9 of input 1 gets a place of its own, 4, with an empty file name.
  for (const auto& [index, description] : out.getFileDescriptions()) names.push_back(description.filename);
  EXPECT_EQ(names, (std::vector<String>{"a", "b", "c", "d", ""}));
  EXPECT_EQ(out[0].getRT(), grouped[0].getRT());

  // A handle that names no input element leaves the result as it was.
  for (const FeatureHandle& bad : {FeatureHandle(2, Peak2D(), 100), FeatureHandle(1, Peak2D(), 123)})
  {
    // The first handle names input 2 where there are only inputs 0 and 1, the second a group id
    // that input 1 does not contain.
    ConsensusMap broken(grouped);
    broken[1].insert(bad);
    const ConsensusMap before(broken);
    EXPECT_THROW(grouping.transferSubelements(maps, broken), Exception::InvalidValue);
    EXPECT_EQ(broken, before);
  }
}

TEST(UnlabeledGrouping, PairsMapAfterMapAndKeepsEveryElementOnce)
{
  // Braces are needed: with parentheses this would declare a function that takes a function
  // returning a StandInPairFinder.
  FeatureGroupingAlgorithmUnlabeled grouping{StandInPairFinder()};
  ConsensusMap out;
  grouping.groupFeatureMaps(mapsToPair(), out);

  // The stand-in returns only pairs: the elements it leaves out come back as their own groups.
  EXPECT_EQ(groupsOf(out), (std::set<Handles>{{{0, 1}, {1, 11}}, {{0, 2}, {2, 21}}, {{0, 3}, {1, 12}},
                                             {{1, 13}}, {{2, 22}}}));
  for (const ConsensusFeature& group : out)
  {
    // The group is looked up by its handles because its place in the output is not assumed; its
    // values are the means (10 + 10.5) / 2 and (100 + 300) / 2.
    if (handlesOf(group) != Handles{{0, 1}, {1, 11}}) continue;
    EXPECT_DOUBLE_EQ(group.getRT(), 10.25);
    EXPECT_FLOAT_EQ(group.getIntensity(), 200.0f);
  }
  EXPECT_EQ(out.getFileDescriptions().size(), 3u);
  EXPECT_EQ(out.getFileDescriptions().at(1).filename, "b.featureXML");
}

TEST(UnlabeledGrouping, ParametersAreThePairFindersAndReachIt)
{
  FeatureGroupingAlgorithmUnlabeled grouping{StandInPairFinder()};
  EXPECT_EQ(grouping.getParameters().getValue("max_rt_distance"), DataValue(1.0));
  Param param;
  // The three possible pairs are 0.5, 0.2 and 1 apart, all more than 0.1, so the limit set here
  // shows as 3 + 3 + 2 = 8 single groups. It must survive both copies to do so.
  param.setValue("max_rt_distance", 0.1);
  grouping.setParameters(param);

  const FeatureGroupingAlgorithmUnlabeled copy(grouping); // keeps its own pair finder
  ConsensusMap out;
  FeatureGroupingAlgorithmUnlabeled(copy).groupFeatureMaps(mapsToPair(), out);
  EXPECT_EQ(out.size(), 8u); // nothing within 0.1 s
}

// Lost handles are put back, since the inputs tell which are missing; a handle that matches no
// input cannot be mended that way and ends in an exception.
TEST(UnlabeledGrouping, APairFinderResultThatBreaksTheInputsIsMendedOrRefused)
{
  {
    // A handle dropped from a group of two comes back beside the rest of its group.
    FeatureGroupingAlgorithmUnlabeled grouping{StandInPairFinder(StandInPairFinder::Fault::DROPS_A_HANDLE)};
    ConsensusMap out;
    std::vector<FeatureMap> maps = mapsToPair();
    // Without this third member no pair would exceed two handles and the fault would stay idle.
    maps[2][0].setRT(10.6); // pairs with the group of 10 and 10.5
    grouping.groupFeatureMaps(maps, out);
    EXPECT_EQ(groupsOf(out).count(Handles{{0, 1}, {1, 11}, {2, 21}}), 1u);
    std::size_t handles = 0;
    for (const ConsensusFeature& group : out) handles += group.size();
    EXPECT_EQ(handles, 8u);
  }
  {
    FeatureGroupingAlgorithmUnlabeled grouping{StandInPairFinder(StandInPairFinder::Fault::INVENTS_A_HANDLE)};
    ConsensusMap out;
    EXPECT_THROW(grouping.groupFeatureMaps(mapsToPair(), out), Exception::Postcondition);
    EXPECT_TRUE(out.empty());
  }
}

// With one map there is nothing to pair, so each feature becomes its own group and no pair finder
// is needed.
TEST(UnlabeledGrouping, WithoutAPairFinderOnlyASingleMapCanBeGrouped)
{
  std::unique_ptr<FeatureGroupingAlgorithm> grouping(new FeatureGroupingAlgorithmUnlabeled(nullptr));
  ConsensusMap out;
  std::vector<FeatureMap> maps = mapsToPair();
  EXPECT_THROW(grouping->groupFeatureMaps(maps, out), Exception::MissingInformation);
  maps.resize(1);
  grouping->groupFeatureMaps(maps, out);
  EXPECT_EQ(groupsOf(out), (std::set<Handles>{{{0, 1}}, {{0, 2}}, {{0, 3}}}));
}

TEST(UnlabeledGrouping, DefaultPairsThroughTheStablePairFinder)
{
  std::unique_ptr<FeatureGroupingAlgorithm> grouping(FeatureGroupingAlgorithmUnlabeled::create());
  EXPECT_TRUE(grouping->getParameters().exists("second_nearest_gap"));
  ConsensusMap out;
  grouping->groupFeatureMaps(mapsToPair(), out);
  // Which features pair depends on the distances of the default finder, so only the sum of handles
  // is checked: 3 + 3 + 2.
  std::size_t handles = 0;
  for (const ConsensusFeature& group : out) handles += group.size();
  EXPECT_EQ(handles, 8u); // every element in exactly one group
}
