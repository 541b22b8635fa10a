// Unique ids and their index, convex hulls, map-wide operations and map conversions.
#include "support/MapTestSupport.h"

#include <Tarvex/CONCEPT/UniqueIdGenerator.h>
#include <Tarvex/KERNEL/MapConversion.h>

#include <gtest/gtest.h>

#include <set>

using namespace Tarvex;
namespace fx = Tarvex::MapFixtures;

TEST(UniqueId, FreshIdsAreValidAndDistinctTextIdsAreStable)
{
  std::set<std::uint64_t> seen;
  UniqueIdInterface object;
  // Returns true when it had to assign an id; the second call finds a valid one, returns false and
  // leaves it alone.
  EXPECT_TRUE(object.ensureUniqueId());
  const std::uint64_t kept = object.getUniqueId();
  EXPECT_FALSE(object.ensureUniqueId());
  EXPECT_EQ(object.getUniqueId(), kept);
  for (int i = 0; i < 1000; ++i) seen.insert(object.setUniqueId());
  EXPECT_EQ(seen.size(), 1000u);
  // 0 marks a missing id, so the generator must never hand it out.
  EXPECT_EQ(seen.count(0), 0u);

  // Stable from run to run: the first 64 bits of SHA-256("Manual_0").
  object.setUniqueId(String("Manual_0"));
  EXPECT_EQ(object.getUniqueId(), 0x3f5dd74ec5394dfaull);
  std::set<std::uint64_t> manual;
  for (int k = 0; k < 1000; ++k)
  {
    object.setUniqueId("Manual_" + String(k));
    EXPECT_TRUE(object.hasValidUniqueId());
    manual.insert(object.getUniqueId());
  }
  EXPECT_EQ(manual.size(), 1000u);

  // The generator is shared by the whole program, and setting the seed restarts its sequence; the
  // same seed must offer the same first id.
  UniqueIdGenerator::setSeed(42);
  const std::uint64_t first = UniqueIdGenerator::getUniqueId();
  UniqueIdGenerator::setSeed(42);
  EXPECT_EQ(UniqueIdGenerator::getUniqueId(), first);
}

TEST(UniqueIdIndexer, LookupRebuildsOnceForMissesAndStaleEntries)
{
  FeatureMap map;
  for (std::uint64_t id : {10u, 0u, 30u}) map.emplace_back().setUniqueId(id);

  // Never built: found after the one rebuild; the invalid id 0 is never indexed.
  EXPECT_EQ(map.indexOfUniqueId(30), 2u);
  EXPECT_EQ(map.indexOfUniqueId(0), FeatureMap::NOT_FOUND);
  EXPECT_EQ(map.indexOfUniqueId(99), FeatureMap::NOT_FOUND);

  // Stale entries: an element moved, an element removed.
  std::swap(map[0], map[2]);
  // The order is now 30, 0, 10 while the index still has 10 at position 0. A lookup therefore has
  // to compare the element it finds with the id asked for and rebuild on a mismatch.
  EXPECT_EQ(map.indexOfUniqueId(10), 2u);
  map.pop_back();
  // The indexed position 2 now lies behind the end, so the lookup must check the size before it
  // touches the element.
  EXPECT_EQ(map.indexOfUniqueId(10), FeatureMap::NOT_FOUND);
  EXPECT_EQ(map.indexOfUniqueId(30), 0u);

  // A copy finds its elements even with the index of the original.
  const FeatureMap copy = map;
  EXPECT_EQ(copy.indexOfUniqueId(30), 0u);
}

TEST(UniqueIdIndexer, DuplicateValidIdsThrowAPostcondition)
{
  ConsensusMap map;
  // Two missing ids are no conflict, but 7 occurs twice: three valid ids (7, 7, 8) against two
  // index entries (7, 8), the numbers quoted in the message below.
  for (std::uint64_t id : {7u, 0u, 0u, 7u, 8u}) map.emplace_back().setUniqueId(id);
  try
  {
    map.rebuildUniqueIdIndex();
    FAIL() << "no exception";
  }
  catch (const Exception::Postcondition& error)
  {
    EXPECT_STREQ(error.what(), "Duplicate valid unique ids detected!   RandomAccessContainer has size()==5, "
                               "num_valid_unique_id==3, uniqueid_to_index_.size()==2");
  }
  // Id 1 is not in the index, so the lookup rebuilds it and meets the duplicates; the caller gets
  // the exception instead of NOT_FOUND.
  EXPECT_THROW(map.indexOfUniqueId(1), Exception::Postcondition);
}

TEST(UniqueIdIndexer, ConflictsResolvedByFreshIdsForMissingAndRepeatedOnes)
{
  ConsensusMap map;
  // Position 0 is the first holder of 7 and keeps it. Positions 2 and 4 repeat it and are
  // reported, while 1 and 5 are missing an id.
  for (std::uint64_t id : {7u, 0u, 7u, 9u, 7u, 0u}) map.emplace_back().setUniqueId(id);
  // The failed rebuild comes first on purpose of order: the conflicts must be resolvable from the
  // state it leaves behind.
  EXPECT_THROW(map.rebuildUniqueIdIndex(), Exception::Postcondition);
  const std::vector<UniqueIdChange> repeats = map.resolveUniqueIdConflicts();

  ASSERT_EQ(repeats.size(), 2u); // the missing ids are filled in without a report
  EXPECT_EQ(repeats[0].index, 2u);
  EXPECT_EQ(repeats[1].index, 4u);
  std::set<std::uint64_t> ids;
  for (const ConsensusFeature& element : map) ids.insert(element.getUniqueId());
  EXPECT_EQ(ids.size(), map.size());
  EXPECT_EQ(ids.count(0), 0u);
  EXPECT_EQ(map[0].getUniqueId(), 7u);
  EXPECT_EQ(map[3].getUniqueId(), 9u);
  for (const UniqueIdChange& change : repeats)
  {
    EXPECT_EQ(change.old_id, 7u);
    EXPECT_EQ(map[change.index].getUniqueId(), change.new_id);
    // The new ids can be looked up at once, without a rebuild by the caller.
    EXPECT_EQ(map.indexOfUniqueId(change.new_id), change.index);
  }
  EXPECT_EQ(repeats[0].describe("Group", "a.consensusXML"),
            "Group #2 of 'a.consensusXML' repeats the unique id 7; it gets the new id " +
                String(static_cast<unsigned long long>(repeats[0].new_id)) + ".");
  // Nothing is left to resolve, so a second run reports no change.
  EXPECT_TRUE(map.resolveUniqueIdConflicts().empty());

  // A fresh id avoids the ids that later elements hold: the generator is made to offer one.
  UniqueIdGenerator::setSeed(42);
  // Learns what seed 42 offers first, then rewinds the generator. Element 0 has no id and is
  // offered exactly the one element 1 holds, so resolving must look ahead and draw another. No id
  // may be drawn between the second setSeed and the call, or the clash would not happen.
  const std::uint64_t offered = UniqueIdGenerator::getUniqueId();
  UniqueIdGenerator::setSeed(42);
  FeatureMap features;
  for (std::uint64_t id : {std::uint64_t{0}, offered}) features.emplace_back().setUniqueId(id);
  EXPECT_TRUE(features.resolveUniqueIdConflicts().empty());
  EXPECT_NE(features[0].getUniqueId(), offered);
  EXPECT_TRUE(features[0].hasValidUniqueId());
  EXPECT_EQ(features[1].getUniqueId(), offered);
}

TEST(ConvexHull2D, HullOfPointsAndBoundingBox)
{
  ConvexHull2D hull;
  EXPECT_TRUE(hull.getBoundingBox().isEmpty());
  // (1, 1) and (1, 0.5) lie inside the square and drop out, and the points with NaN or infinity
  // are ignored. The corners come back starting at (0, 0) and going up the second coordinate
  // first.
  hull.addPoints({{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 0.5}, {fx::kNaN, 5}, {1, fx::kInf}});
  EXPECT_EQ(hull.getHullPoints(), (ConvexHull2D::PointArrayType{{0, 0}, {0, 2}, {2, 2}, {2, 0}}));
  hull.addPoint({3, 1});
  // (3, 1) lies outside the edge from (2, 0) to (2, 2) and becomes a fifth corner between them.
  EXPECT_EQ(hull.getHullPoints().size(), 5u);
  const DRange<2> box = hull.getBoundingBox();
  EXPECT_EQ(box.minPosition(), (DRange<2>::PositionType{0, 0}));
  EXPECT_EQ(box.maxPosition(), (DRange<2>::PositionType{3, 2}));

  ConvexHull2D line;
  line.addPoints({{0, 0}, {1, 1}, {2, 2}});
  // Points on one line reduce to the two ends.
  EXPECT_EQ(line.getHullPoints(), (ConvexHull2D::PointArrayType{{0, 0}, {2, 2}}));
  ConvexHull2D point;
  point.addPoint({4, 5});
  EXPECT_EQ(point.getHullPoints(), (ConvexHull2D::PointArrayType{{4, 5}}));
}

TEST(FeatureMap, NewIdsReachEverySubordinateAndRangesCoverHulls)
{
  FeatureMap map = fx::fullFeatureMap();
  map.setUniqueIds();
  std::set<std::uint64_t> ids{map.getUniqueId()};
  // Starts at 1 for the map's own id, which is already in the set; the fixture adds nine features
  // and subordinates to reach 10.
  std::size_t count = 1;
  // A lambda cannot name itself, so it receives itself as `self` to descend into subordinates of
  // any depth.
  auto collect = [&](const Feature& feature, auto&& self) -> void {
    ids.insert(feature.getUniqueId());
    ++count;
    for (const Feature& subordinate : feature.getSubordinates()) self(subordinate, self);
  };
  for (const Feature& feature : map) collect(feature, collect);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(ids.size(), count);
  EXPECT_EQ(ids.count(0), 0u);

  FeatureMap small;
  // The hull reaches beyond the feature's own position (10, 5) and supplies the minima 9.0 and
  // 4.5; the second feature has no hull and supplies the maxima 20.0 and 6.0 by its position.
  small.emplace_back(10.0, 5.0, 2.0f).getConvexHulls().emplace_back().setHullPoints({{9.0, 4.5}, {11.0, 5.5}});
  small.emplace_back(20.0, 6.0, 1.0f);
  small.updateRanges();
  EXPECT_EQ(small.getMinRT(), 9.0);
  EXPECT_EQ(small.getMaxRT(), 20.0);
  EXPECT_EQ(small.getMinMZ(), 4.5);
  EXPECT_EQ(small.getMaxMZ(), 6.0);
  EXPECT_EQ(small.getMaxInt(), 2.0);
}

TEST(ConsensusMap, HandlesOrderAndClearKeepingMetaData)
{
  ConsensusFeature group;
  EXPECT_TRUE(group.insert(2, BaseFeature(1.0, 2.0, 3.0f)));
  BaseFeature element(4.0, 5.0, 6.0f);
  element.setUniqueId(std::uint64_t(9));
  EXPECT_TRUE(group.insert(0, element));
  // The same id from the same map is refused, and the group keeps its two handles.
  EXPECT_FALSE(group.insert(0, element));
  ASSERT_EQ(group.size(), 2u);
  // Handles are ordered by map index, not by insertion: index 0 was added after index 2 but comes
  // first.
  EXPECT_EQ(group.begin()->getMapIndex(), 0u);
  EXPECT_EQ(group.begin()->getUniqueId(), 9u);
  EXPECT_EQ(group.begin()->getRT(), 4.0);

  ConsensusMap map = fx::fullConsensusMap();
  map.updateRanges();
  EXPECT_EQ(map.getMaxRT(), 11.0); // a handle's RT
  // Removes the groups but keeps what describes the map; clear() without an argument removes that
  // too, leaving a map equal to a new one.
  map.clear(false);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.getFileDescriptions().size(), 2u);
  EXPECT_EQ(map.getDataProcessing().size(), 2u);
  map.clear();
  EXPECT_TRUE(map == ConsensusMap());
}

TEST(MapConversion, FeaturesToConsensusAndBack)
{
  FeatureMap features = fx::fullFeatureMap();
  features.setLoadedFilePath("/runs/a.featureXML");
  ConsensusMap groups;
  MapConversion::convert(65535, features, groups, MapConversion::ALL);
  ASSERT_EQ(groups.size(), features.size());
  for (std::size_t i = 0; i < groups.size(); ++i)
  {
    // Every feature becomes a group with a single handle, and both group and handle carry the
    // feature's id.
    ASSERT_EQ(groups[i].size(), 1u);
    EXPECT_EQ(groups[i].begin()->getMapIndex(), 65535u);
    EXPECT_EQ(groups[i].begin()->getUniqueId(), features[i].getUniqueId());
    EXPECT_EQ(groups[i].getUniqueId(), features[i].getUniqueId());
    // The casts limit the comparison to the part that both types share.
    EXPECT_TRUE(static_cast<const BaseFeature&>(groups[i]) == static_cast<const BaseFeature&>(features[i]));
  }
  const ConsensusMap::FileDescription& description = groups.getFileDescriptions().at(65535);
  EXPECT_EQ(description.filename, "/runs/a.featureXML");
  EXPECT_EQ(description.size, features.size());
  EXPECT_EQ(description.unique_id, features.getUniqueId());

  // The two most intense, in map order.
  MapConversion::convert(1, features, groups, 2);
  ASSERT_EQ(groups.size(), 2u);
  // The result follows the map's order, not intensity: 1234.5 stands before the largest float
  // although it is the weaker of the two. The groups of the first conversion are gone.
  EXPECT_EQ(groups[0].getIntensity(), 1234.5f);
  EXPECT_EQ(groups[1].getIntensity(), std::numeric_limits<float>::max());

  FeatureMap back;
  // The flag decides about ids: true carries the groups' ids over to the features, false gives
  // them new valid ones.
  MapConversion::convert(groups, true, back);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].getUniqueId(), groups[1].getUniqueId());
  EXPECT_EQ(back.getDataProcessing(), features.getDataProcessing());
  MapConversion::convert(groups, false, back);
  EXPECT_NE(back[1].getUniqueId(), groups[1].getUniqueId());
  EXPECT_TRUE(back[1].hasValidUniqueId());
}

TEST(MapConversion, PeaksToConsensus)
{
  MSExperiment<Peak1D, ChromatogramPeak> peaks;
  for (double rt : {1.0, 2.0})
  {
    MSSpectrum<Peak1D> spectrum;
    spectrum.setRT(rt);
    spectrum.push_back(Peak1D(10.0 * rt, static_cast<float>(rt)));
    spectrum.push_back(Peak1D(20.0 * rt, static_cast<float>(3.0 * rt)));
    peaks.push_back(spectrum);
  }
  ConsensusMap groups;
  // The intensities in map order are 1, 3, 2 and 6, so the weakest, at m/z 10, is left out and the
  // other three keep their order.
  MapConversion::convert(4, peaks, groups, 3);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].getRT(), 1.0);
  EXPECT_EQ(groups[0].getMZ(), 20.0);
  // Peaks are numbered from 1 through the whole map, so the second peak of the first spectrum has
  // id 2 and the last peak of the map id 4.
  EXPECT_EQ(groups[0].begin()->getUniqueId(), 2u);
  EXPECT_EQ(groups[2].begin()->getUniqueId(), 4u);
  EXPECT_EQ(groups[2].begin()->getMapIndex(), 4u);
  // The description counts all four peaks of the input, not the three that were kept.
  EXPECT_EQ(groups.getFileDescriptions().at(4).size, 4u);
}
