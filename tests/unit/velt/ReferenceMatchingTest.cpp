/*
 * Checks how query features are matched to the entries of a reference database, and how the
 * results are stored and tabulated. The helpers build consensus entries with labelled handles and
 * query features, and give the ranking functions parameters derived from their own defaults. The
 * ranking tests cover the density scoring, with its order, cutoff and end of list, and the pair
 * finder, which needs the index made by prepareQueryMap to assign its pairs to features. The last
 * tests take the output side: separators, number format and the spread of an entry's handles.
 * Drift times travel in the m/z fields.
 */
#include "HitListWriterAlgorithm.h"
#include "ReferenceMatchRankerAlgorithm.h"
#include "ReferenceSheetWriterAlgorithm.h"

#include <Tarvex/CONCEPT/Exception.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace Tarvex;
namespace Ranking = ReferenceMatchRankerAlgorithm;

namespace
{
  /// An entry labelled `label` with handles at the given (RT, drift) positions.
  ConsensusFeature entryOf(const String& label, const std::vector<std::pair<double, double>>& handles)
  {
    // The entry is placed at its first handle, not at the mean of all, so the list must not be
    // empty. Tests that need another centre set it afterwards.
    ConsensusFeature entry(handles.front().first, handles.front().second, 1.0f);
    for (std::size_t i = 0; i < handles.size(); ++i)
      entry.insert(FeatureHandle(i, Peak2D(handles[i].first, handles[i].second, 1.0f), i + 1));
    entry.setMetaValue("label", label);
    return entry;
  }

  FeatureMap queryAt(const std::vector<std::pair<double, double>>& positions)
  {
    FeatureMap query;
    for (std::size_t i = 0; i < positions.size(); ++i)
    {
      query.push_back(Feature(positions[i].first, positions[i].second, 1.0f));
      query.back().setUniqueId(100 + i);
    }
    return query;
  }

  Param densityParameters(const String& method, double w = 0.5, double cutoff = 5.0)
  {
    Param all;
    // The defaults are put under the "algorithm:" prefix, because the ranking functions look there
    // for their sections.
    all.insert("algorithm:", Ranking::algorithmDefaults());
    all.setValue("algorithm:Density2D:scoring_method", method);
    all.setValue("algorithm:Density2D:ZScore_cutoff", cutoff);
    return Ranking::densityParameters(all, w);
  }

  std::vector<String> labelsOf(const DBHitList& list)
  {
    std::vector<String> labels;
    for (const DBHit& hit : list.hits) labels.push_back(hit.label);
    return labels;
  }
}

TEST(ReferenceMatchRanker, PairFinderReceivesTheMobilityDistanceAsMZWithComplementaryWeights)
{
  Param all;
  all.insert("algorithm:", Ranking::algorithmDefaults());
  all.setValue("algorithm:StablePairFinder:distance_mobility:unit", "ppm");
  for (const double w : {0.0, 0.25, 1.0})
  {
    // The weight w belongs to the mobility and 1 - w to the RT, so 0.25 gives 0.75 and 0.25. The
    // mobility section is renamed to distance_MZ, the name under which the pair finder reads the
    // second dimension, and must not remain under its old name.
    const Param p = Ranking::pairFinderParameters(all, w);
    EXPECT_DOUBLE_EQ(double(p.getValue("distance_RT:weight")), 1.0 - w);
    EXPECT_DOUBLE_EQ(double(p.getValue("distance_MZ:weight")), w);
    EXPECT_EQ(p.getValue("distance_MZ:unit").toString(), "ppm");
    EXPECT_DOUBLE_EQ(double(p.getValue("distance_MZ:max_difference")), 0.3);
    EXPECT_DOUBLE_EQ(double(p.getValue("second_nearest_gap")), 1.0);
    EXPECT_FALSE(p.hasSection("distance_mobility"));
  }
}

TEST(ReferenceMatchRanker, DensityHitsAreTheTwoBestWithTiesToTheHigherIndexAndNaNLast)
{
  // three entries with one handle each at the same place: equal scores
  ConsensusMap database;
  for (const char* label : {"a", "b", "c"}) database.push_back(entryOf(label, {{100.0, 5.0}}));
  std::ostringstream trace;
  auto hits = Ranking::findDensityHits(database, queryAt({{100.0, 5.0}}), "label", densityParameters("weighted_average"),
                                       trace);
  EXPECT_EQ(hits[0].name, "Density2D");
  // With equal scores the higher index wins: of a, b and c the last two are kept, c first.
  EXPECT_EQ(labelsOf(hits[0]), (std::vector<String>{"c", "b"}));
  // The query lies exactly on the handle, which gives the highest score, 1.
  EXPECT_DOUBLE_EQ(hits[0].hits[0].quality, 1.0);

  // a position that is not a number: every score is NaN, still in a defined order
  const double nan = std::numeric_limits<double>::quiet_NaN();
  hits = Ranking::findDensityHits(database, queryAt({{nan, 5.0}}), "label", densityParameters("log_product"), trace);
  EXPECT_EQ(labelsOf(hits[0]), (std::vector<String>{"c", "b"}));
  EXPECT_TRUE(std::isnan(hits[0].hits[0].quality));

  // a numeric score ranks before the NaN score of an entry without any usable RT
  ConsensusMap mixed;
  mixed.push_back(entryOf("a", {{100.0, 5.0}}));
  mixed.push_back(entryOf("no rt", {{nan, 5.0}}));
  mixed[1].setRT(nan);
  hits = Ranking::findDensityHits(mixed, queryAt({{100.0, 5.0}}), "label", densityParameters("weighted_average"), trace);
  EXPECT_EQ(labelsOf(hits[0]), (std::vector<String>{"a", "no rt"}));
  EXPECT_TRUE(std::isnan(hits[0].hits[1].quality));
}

TEST(ReferenceMatchRanker, DensityListEndsAtTheStopScoreAndSkipsEntriesBeyondTheCutoff)
{
  ConsensusMap database;
  // Both entries have the same RTs and differ only in drift. The query at (101, 5.05) is the
  // centre of the near one, so the weight alone decides whether the far one can score.
  database.push_back(entryOf("near", {{100.0, 5.0}, {102.0, 5.1}}));
  database.push_back(entryOf("far", {{100.0, 9.0}, {102.0, 9.1}}));
  std::ostringstream trace;

  // w = 0: the score is Pr(RT) alone, so the far entry (same RT, z in drift huge) is a candidate
  // only when the cutoff lets it through; with w = 1 its score is 0 and ends the list
  auto hits = Ranking::findDensityHits(database, queryAt({{101.0, 5.05}}), "label",
                                       densityParameters("weighted_average", 1.0, 1e9), trace);
  EXPECT_EQ(labelsOf(hits[0]), (std::vector<String>{"near"}));
  hits = Ranking::findDensityHits(database, queryAt({{101.0, 5.05}}), "label",
                                  densityParameters("weighted_average", 0.0, 1e9), trace);
  EXPECT_EQ(labelsOf(hits[0]).size(), 2u);
  hits = Ranking::findDensityHits(database, queryAt({{101.0, 5.05}}), "label",
                                  densityParameters("log_product", 0.5, 1e9), trace);
  EXPECT_EQ(labelsOf(hits[0]), (std::vector<String>{"near"})); // log(0) = -inf ends the list

  // The text of the earlier calls is dropped, so that the searches below see the trace of the next
  // call only.
  trace.str("");
  // Here the cutoff is the helper's 5 again and not 1e9, so the far entry is skipped before it is
  // scored.
  hits = Ranking::findDensityHits(database, queryAt({{101.0, 5.05}}), "label", densityParameters("log_product"), trace);
  EXPECT_EQ(labelsOf(hits[0]), (std::vector<String>{"near"}));
  // The trace first goes through the database entries and then through the query features.
  EXPECT_NE(trace.str().find("-----\nDB near\n-----\nDB far\n----\nf0\n0, "), std::string::npos) << trace.str();
  EXPECT_NE(trace.str().find("inv. z-score "), std::string::npos);

  Param unknown = densityParameters("log_product");
  // The method is changed after the parameters were derived, so the refusal must come from the
  // scoring itself.
  unknown.setValue("scoring_method", "median");
  try
  {
    Ranking::findDensityHits(database, queryAt({{1.0, 1.0}}), "label", unknown, trace);
    FAIL() << "no exception";
  }
  catch (const Exception::InvalidValue& e)
  {
    EXPECT_EQ(e.getValue(), "median");
    EXPECT_EQ(e.getLine(), 257);
    EXPECT_NE(String(e.what()).find("Scoring method unknown."), std::string::npos);
  }
}

TEST(ReferenceMatchRanker, WritingHitsRemovesTheKeysOfAnEarlierAnnotation)
{
  Feature feature;
  DBHitList({"Density2D", {{"a", 0.9}, {"b", 0.5}}}).writeMetaValues(feature, 1);
  EXPECT_EQ(feature.getMetaValue("dbHits_1:label_1").toString(), "b");
  // The second list is shorter than the first. Without removal, label_1 and quality_1 of the first
  // would stay beside a count of 1.
  DBHitList({"Density2D", {{"c", 0.7}}}).writeMetaValues(feature, 1);
  EXPECT_EQ(int(feature.getMetaValue("dbHits_1:count")), 1);
  EXPECT_EQ(feature.getMetaValue("dbHits_1:label_0").toString(), "c");
  EXPECT_FALSE(feature.metaValueExists("dbHits_1:label_1"));
  EXPECT_FALSE(feature.metaValueExists("dbHits_1:quality_1"));
  // An empty list is written too: the count becomes 0, the name empty, and the old label
  // disappears.
  DBHitList().writeMetaValues(feature, 1);
  EXPECT_EQ(int(feature.getMetaValue("dbHits_1:count")), 0);
  EXPECT_EQ(feature.getMetaValue("dbHits_1:name").toString(), "");
  EXPECT_FALSE(feature.metaValueExists("dbHits_1:label_0"));
}

TEST(ReferenceMatchRanker, RepeatedQueryIdsGetFreshOnesSoThatEveryFeatureGetsItsOwnHits)
{
  FeatureMap query = queryAt({{100.0, 5.0}, {200.0, 6.0}, {300.0, 7.0}});
  // The ids are now 100, 100 and 0. The index leads from an id to a position, so a repeated id
  // would make two features share one place.
  query[1].setUniqueId(std::uint64_t{100});
  query[2].setUniqueId(std::uint64_t{0});
  query[0].setMetaValue("label", "old");
  std::ostringstream log;
  const Ranking::UniqueIdIndex index = Ranking::prepareQueryMap(query, "label", log);
  ASSERT_EQ(index.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(index.at(query[i].getUniqueId()), i);
  EXPECT_NE(log.str().find("Feature #1 repeats the unique id 100"), std::string::npos);
  // An existing label is moved to another key instead of being lost, which frees "label" for the
  // result.
  EXPECT_EQ(query[0].getMetaValue("label_old").toString(), "old");
  EXPECT_FALSE(query[0].metaValueExists("label"));

  ConsensusMap database;
  database.push_back(entryOf("A", {{100.0, 5.0}}));
  database.push_back(entryOf("B", {{200.0, 6.0}}));
  Param all;
  all.insert("algorithm:", Ranking::algorithmDefaults());
  // The index must come from the same query map after its ids were renewed, since the pairs are
  // assigned to features by id.
  const auto pairs = Ranking::findStablePairHits(database, query, "label", Ranking::pairFinderParameters(all, 0.5), index);
  EXPECT_EQ(labelsOf(pairs[0]), (std::vector<String>{"A"}));
  EXPECT_EQ(labelsOf(pairs[1]), (std::vector<String>{"B"}));
  EXPECT_EQ(labelsOf(pairs[2]), (std::vector<String>{""})); // a singleton: no label, quality 0
  EXPECT_EQ(pairs[2].hits[0].quality, 0.0);
}

TEST(HitListWriter, SeparatorsAndFields)
{
  // A backslash followed by t, as typed on a command line, becomes a real tab; a lone backslash is
  // kept as it is.
  EXPECT_EQ(HitListWriterAlgorithm::separatorFromOption("\\t"), "\t");
  EXPECT_EQ(HitListWriterAlgorithm::separatorFromOption("\t"), "\t");
  EXPECT_EQ(HitListWriterAlgorithm::separatorFromOption(";"), ";");
  EXPECT_EQ(HitListWriterAlgorithm::separatorFromOption("\\"), "\\");
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(HitTableRow::formatNumber(std::nan("")), "NA");
  EXPECT_EQ(HitTableRow::formatNumber(inf), "inf");
  EXPECT_EQ(HitTableRow::formatNumber(0.1), "0.1");
  // Cells and header fields must agree in number, or the columns of the table would shift.
  EXPECT_EQ(HitTableRow().cells().size(), HitTableRow::headerFields().size());
}

TEST(ReferenceSheetWriter, HandleSpreads)
{
  auto spreads = ReferenceSheetWriterAlgorithm::computeHandleSpreads(entryOf("a", {{100.0, 5.0}}));
  // A single handle spans nothing, so the spreads add up to 0.
  EXPECT_EQ(spreads.rt_absolute + spreads.rt_relative + spreads.drift_absolute + spreads.drift_relative, 0.0);
  ConsensusFeature entry = entryOf("a", {{98.0, 5.5}, {103.0, 4.5}, {100.0, 5.0}});
  // The helper placed the entry at its first handle (98, 5.5). The centre is set to (100, 5), as
  // the relative spreads are taken against it.
  entry.setRT(100.0);
  entry.setMZ(5.0);
  spreads = ReferenceSheetWriterAlgorithm::computeHandleSpreads(entry);
  // RT runs from 98 to 103, a spread of 5 and 5 / 100 = 0.05 of the centre. Drift runs from 4.5 to
  // 5.5, a spread of 1 and 1 / 5 = 0.2. The handles are not sorted, so first and last would give
  // the wrong ends.
  EXPECT_DOUBLE_EQ(spreads.rt_absolute, 5.0);
  EXPECT_DOUBLE_EQ(spreads.rt_relative, 0.05);
  EXPECT_DOUBLE_EQ(spreads.drift_absolute, 1.0);
  EXPECT_DOUBLE_EQ(spreads.drift_relative, 0.2);
}
