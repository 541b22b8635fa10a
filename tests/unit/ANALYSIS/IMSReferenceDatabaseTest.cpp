/*
 * Checks how labelled features from several runs are merged into a consensus map that serves as a
 * reference database. Features with the same label become one entry with averaged positions and a
 * handle per contributing feature, while unlabelled ones drop out. Meta values are set and read
 * back through keys from the shared dictionary, and the result must survive being stored and
 * loaded as consensusXML.
 */
#include <Tarvex/METADATA/IMSMetaValueDictionary.h>
#include <Tarvex/ANALYSIS/IMS/IMSReferenceDatabase.h>
#include <Tarvex/FORMAT/ConsensusXMLFile.h>

#include "support/TempDirectory.h"

#include <gtest/gtest.h>

using namespace Tarvex;

namespace
{
  // An empty label sets no meta value at all, which differs from a label that is present but
  // empty; the first test covers both.
  Feature labelled(double rt, double drift, const String& label, std::uint64_t id)
  {
    Feature feature(rt, drift, 10.0f);
    feature.setUniqueId(id);
    if (!label.empty()) feature.setMetaValue("label", label);
    feature.setMetaValue("drift_unit", "raw");
    return feature;
  }
}

TEST(IMSReferenceDatabase, OneEntryPerLabelWithTheHandlesOfEveryRun)
{
  const auto& dictionary = IMSMetaValueDictionary::create();
  std::vector<FeatureMap> runs(2);
  runs[0].setLoadedFilePath("a.featureXML");
  // Acetone occurs in both runs, at RT 100 and 104 and drift 5.0 and 5.2, so its entry must lie at
  // the means, 102 and 5.1.
  runs[0].push_back(labelled(100.0, 5.0, "acetone", 1));
  runs[0].push_back(labelled(50.0, 3.0, "", 2));
  runs[0].back().setMetaValue("label", ""); // empty labels do not count
  runs[0].push_back(labelled(60.0, 4.0, "", 3));
  runs[1].push_back(labelled(200.0, 7.0, "ethanol", 4));
  runs[1].back().setMetaValue(dictionary.featureEntries()[0].key, "Ethanol");
  runs[1].push_back(labelled(104.0, 5.2, "acetone", 5));
  // Only the acetone feature of the second run has this value and the dead time below. The merged
  // entry must carry them although its first feature lacks both.
  runs[1].back().setMetaValue(dictionary.featureEntries()[0].key, "Acetone");
  runs[1].back().setMetaValue(dictionary.deadTime().key, 0.75); // optional, carried where present

  const ConsensusMap db = IMSReferenceDatabase::build(runs, {"test db", "1", "someone", "2024-01-01"});
  ASSERT_EQ(db.size(), 2u);
  const ConsensusFeature& acetone = db[0];
  EXPECT_EQ(acetone.getMetaValue("label").toString(), "acetone");
  EXPECT_EQ(acetone.size(), 2u);
  EXPECT_EQ(acetone.begin()->getMapIndex(), 0u);
  EXPECT_DOUBLE_EQ(acetone.getRT(), 102.0);
  EXPECT_DOUBLE_EQ(acetone.getMZ(), 5.1);
  EXPECT_EQ(acetone.getQuality(), 1.0f);
  EXPECT_EQ(acetone.getMetaValue(dictionary.featureEntries()[0].key).toString(), "Acetone");
  // The features set this under the literal key "drift_unit", so the check also ties that literal
  // to the dictionary's key.
  EXPECT_EQ(acetone.getMetaValue(dictionary.driftUnit().key).toString(), "raw");
  EXPECT_EQ(static_cast<double>(acetone.getMetaValue(dictionary.deadTime().key)), 0.75);
  EXPECT_EQ(db[1].getMetaValue("label").toString(), "ethanol");
  // The ethanol feature has no dead time, and the value from acetone must not leak into its entry.
  EXPECT_FALSE(db[1].metaValueExists(dictionary.deadTime().key));
  EXPECT_NE(acetone.getUniqueId(), db[1].getUniqueId());
  EXPECT_EQ(db.getFileDescriptions().at(0).filename, "a.featureXML");
  // File descriptions are indexed by run, matching the map index of the handles; the second run
  // holds two features.
  EXPECT_EQ(db.getFileDescriptions().at(1).size, 2u);
  EXPECT_EQ(db.getMetaValue(dictionary.databaseEntries()[0].key).toString(), "test db");
  // The four strings passed to build follow the order of the dictionary's database entries, so
  // index 3 is the last of them.
  EXPECT_EQ(db.getMetaValue(dictionary.databaseEntries()[3].key).toString(), "2024-01-01");

  // it is a consensusXML file like any other
  Tarvex::Test::TempDirectory dir;
  ConsensusXMLFile().store(dir.file("db.consensusXML"), db);
  ConsensusMap loaded;
  ConsensusXMLFile().load(dir.file("db.consensusXML"), loaded);
  EXPECT_EQ(loaded, db);
}

TEST(IMSReferenceDatabase, NoLabelledFeaturesGiveAnEmptyDatabase)
{
  std::vector<FeatureMap> runs(1);
  runs[0].push_back(labelled(1.0, 1.0, "", 1));
  const ConsensusMap db = IMSReferenceDatabase::build(runs, {});
  EXPECT_TRUE(db.empty());
  // The run is still described although none of its features made it into the database.
  EXPECT_EQ(db.getFileDescriptions().size(), 1u);
}
