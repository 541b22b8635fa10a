/*
 * Builds a feature map and a consensus map from values at the edges of their types, so that a
 * lossy conversion leaves a visible difference. Both builders put meta values on the map and on
 * its features, with a prefix that tells the levels apart, and append processing records. Those
 * records take the current time, so two maps built by separate calls can differ; keep one map and
 * compare against it.
 */
#pragma once

#include <Tarvex/KERNEL/ConsensusMap.h>
#include <Tarvex/KERNEL/FeatureMap.h>

#include "support/SchemaCheck.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace Tarvex::MapFixtures
{
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // NaN is unequal to itself, so comparing it with == fails even when it was kept correctly.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  /// Ids that a double cannot hold.
  constexpr std::uint64_t kLargestId = std::numeric_limits<std::uint64_t>::max();
  // This is 9007199254740993. Passed through a double it comes back as 9007199254740992, one
  // lower.
  constexpr std::uint64_t kAboveDoubleId = (std::uint64_t(1) << 53) + 1;

  /// Meta values of every type, with the numbers and texts that are easy to lose.
  inline void addEveryMetaValue(MetaInfoInterface& meta, const String& prefix)
  {
    // XML parsers turn an unescaped carriage return into a line feed, and unescaped tabs and line
    // breaks in attributes into spaces, so this text survives only if they are written as
    // character references.
    meta.setMetaValue(prefix + "text", String("Grüße, 中文, 🙂 & <tags> \"quoted\" 'single'\ttab\nline\rreturn"));
    meta.setMetaValue(prefix + "empty text", String());
    meta.setMetaValue(prefix + "int32", std::numeric_limits<int>::min());
    meta.setMetaValue(prefix + "int64", std::numeric_limits<long long>::max());
    // 2^64 - 1 lies above the signed 64-bit range. The cast fixes the argument type, as
    // std::uint64_t is unsigned long on some platforms.
    meta.setMetaValue(prefix + "uint64 count", static_cast<unsigned long long>(kLargestId));
    meta.setMetaValue(prefix + "inf", kInf);
    meta.setMetaValue(prefix + "-inf", -kInf);
    meta.setMetaValue(prefix + "nan", kNaN);
    meta.setMetaValue(prefix + "tenth", 0.1);
    meta.setMetaValue(prefix + "smallest", std::numeric_limits<double>::denorm_min());
    meta.setMetaValue(prefix + "largest", std::numeric_limits<double>::max());
    // Compares equal to 0.0, so only a look at the sign bit shows whether the minus was kept.
    meta.setMetaValue(prefix + "negative zero", -0.0);
    DataValue with_unit(3.5);
    with_unit.setUnit("UO:0000028");
    meta.setMetaValue(prefix + "with unit", with_unit);
    // The empty element and the comma inside an element are lost if a list is simply joined and
    // split at commas.
    meta.setMetaValue(prefix + "strings", StringList{"a", "", "ä b,c", "<&>"});
    meta.setMetaValue(prefix + "ints", IntList{std::numeric_limits<int>::max(), -1, 0});
    meta.setMetaValue(prefix + "doubles", DoubleList{kNaN, -kInf, 1e-300, 2.5});
    meta.setMetaValue(prefix + "empty list", DoubleList{});
    meta.setMetaValue(prefix + "no value", DataValue());
    meta.setMetaValue("ключ " + prefix, String("non-ASCII key"));
  }

  inline DataProcessing processingRecord(const String& software, DataProcessing::ProcessingAction action)
  {
    DataProcessing record;
    record.getSoftware().setName(software);
    record.getSoftware().setVersion("1.0.0");
    record.getSoftware().setMetaValue("build", String("release"));
    record.getProcessingActions().insert(action);
    record.getProcessingActions().insert(DataProcessing::DATA_PROCESSING);
    record.setCompletionTime(DateTime::now());
    record.setMetaValue("parameter: in", String("/data/run ü.dat"));
    record.setMetaValue("parameter: algorithm:common:chrom_fwhm", 5.0);
    return record;
  }

  inline Feature featureWithEverything(double rt, std::uint64_t id, int depth)
  {
    Feature feature(rt, 3.25 + rt, 1234.5f);
    feature.setUniqueId(id);
    feature.setWidth(0.1f);
    feature.setOverallQuality(std::numeric_limits<float>::denorm_min());
    feature.setCharge(-2);
    ConvexHull2D hull;
    hull.setHullPoints({{rt - 0.5, 3.0}, {rt + 0.5, 3.0}, {rt + 0.5, 3.5}, {rt - 0.1, 1e-300}});
    feature.getConvexHulls().push_back(hull);
    feature.getConvexHulls().push_back(ConvexHull2D()); // a hull without points
    addEveryMetaValue(feature, "f:");
    if (depth > 0)
    {
      // Each level lowers depth and id by one and moves rt by 0.25. With rt 12.5 and depth 3 the
      // chain has four features, at 12.5, 12.75, 13.0 and 13.25. The id must be at least depth, or
      // the unsigned subtraction wraps around.
      feature.getSubordinates().push_back(featureWithEverything(rt + 0.25, id - 1, depth - 1));
      feature.getSubordinates().push_back(Feature(-0.0, -kInf, -0.0f));
    }
    return feature;
  }

  /// A feature map holding every field at once.
  inline FeatureMap fullFeatureMap()
  {
    FeatureMap map;
    map.setUniqueId(kLargestId);
    map.setIdentifier("run <1> ü");
    addEveryMetaValue(map, "map:");
    map.getDataProcessing().push_back(processingRecord("DriftRawIngest", DataProcessing::CONVERSION_MZML));
    map.getDataProcessing().push_back(processingRecord("DriftPeakFinder", DataProcessing::QUANTITATION));
    map.push_back(featureWithEverything(12.5, kAboveDoubleId, 3));
    map.push_back(Feature(0.1, 1e300, std::numeric_limits<float>::max()));
    map.push_back(Feature(1.0 / 3.0, 2.0 / 3.0, 0.1f));
    map.back().setUniqueId(std::uint64_t(1));
    return map;
  }

  /// A consensus map holding every field at once.
  inline ConsensusMap fullConsensusMap()
  {
    ConsensusMap map;
    map.setUniqueId(kAboveDoubleId);
    map.setIdentifier("db");
    addEveryMetaValue(map, "map:");
    map.getFileDescriptions()[0] = {"/runs/a ü.featureXML", "light", 3, kLargestId};
    // Indices 0 and 65535 leave a wide gap, so code cannot take the index for a position in a
    // list. The handles below use the same two indices.
    map.getFileDescriptions()[65535] = {"b&c.featureXML", "", 0, 0};
    map.getDataProcessing().push_back(processingRecord("LabelGroupMerger", DataProcessing::FEATURE_GROUPING));
    map.getDataProcessing().push_back(processingRecord("ResponseCurveBuilder", DataProcessing::CALIBRATION));

    ConsensusFeature group(10.5, 0.75, 99.5f);
    group.setUniqueId(kLargestId - 1);
    group.setQuality(0.25f);
    group.setWidth(1.5f);
    group.setCharge(1);
    addEveryMetaValue(group, "c:");
    // One handle object is changed between inserts. The three pairs of map index and id are
    // (65535, largest), (0, largest) and (0, 2^53 + 1), so neither the index nor the id alone
    // tells the handles apart.
    FeatureHandle handle(65535, BaseFeature(10.0, 0.7, 50.0f));
    handle.setUniqueId(kLargestId);
    handle.setCharge(-3);
    group.insert(handle);
    handle.setMapIndex(0);
    handle.setRT(11.0);
    group.insert(handle);
    handle.setUniqueId(kAboveDoubleId);
    group.insert(handle);
    map.push_back(group);
    map.push_back(ConsensusFeature(-1.0, 1e-5, 0.0f));
    return map;
  }

  /// Validates `file` against one of the schemas in docs/.
  inline void expectValid(const std::string& file, const std::string& schema)
  {
    // Comparing the messages with an empty string, rather than testing a flag, puts xmllint's own
    // output into the failure report.
    EXPECT_EQ(Test::schemaErrors(file, std::string(TARVEX_SOURCE) + "/docs/" + schema), "") << file;
  }
}
