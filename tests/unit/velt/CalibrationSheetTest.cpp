/*
 * Exercises the calibration workflow on small in-memory maps: writing a sheet, reading a completed
 * table back, assigning samples to maps, building curves and estimating concentrations from them.
 * Most tests start from calibrationMap(), whose groups have positions, ids and sizes that differ,
 * so that a mix-up of order and identity shows. Known concentrations are kept as meta values under
 * the quantification tag plus a number counted from 1, while map indices count from 0. Tables pass
 * through real files, and warnings are collected by a callback, whereas unusable input is expected
 * to throw.
 */
#include "AbsoluteAmountEstimatorAlgorithm.h"
#include "ResponseCurveBuilderAlgorithm.h"
#include "ResponseSheetWriterAlgorithm.h"
#include "support/StoredTable.h"
#include "support/TempDirectory.h"

#include <Tarvex/ANALYSIS/IMS/IMSExternalCalibrationPWLinear.h>
#include <Tarvex/ANALYSIS/IMS/IMSExternalCalibrationPolynomial.h>
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>

#include <gtest/gtest.h>

#include <sstream>

using namespace Tarvex;
namespace Curves = ResponseCurveBuilderAlgorithm;

namespace
{
  // Not a copy: the tag is a static of another translation unit.
  const String& tag = IMSExternalCalibrationBase::getQuantTag();

  // Builds a consensus feature with one handle per (map index, intensity) pair. An empty label
  // stores no "label" value at all, which is not the same as storing an empty one.
  ConsensusFeature group(std::uint64_t id, const String& label, const std::vector<std::pair<std::uint64_t, float>>& handles)
  {
    // RT is ten times the id, so group 2 sits at RT 20 and groups with different ids are at least
    // 10 apart. The second coordinate, 1, is what the sheet prints as DT.
    ConsensusFeature feature(10.0 * static_cast<double>(id), 1.0, 0.0f);
    feature.setUniqueId(id);
    if (!label.empty()) feature.setMetaValue("label", label);
    for (const auto& [map_index, intensity] : handles)
    {
      BaseFeature element(feature.getRT(), feature.getMZ(), intensity);
      // Element ids stay distinct as long as map indices are below 1000: group 2 in map 1 gives
      // 2001.
      element.setUniqueId(1000 * id + map_index);
      feature.insert(map_index, element);
    }
    return feature;
  }

  /// Three calibration runs; groups of sizes 1, 3, 2 in map order; the one of size 2 has a curve.
  ConsensusMap calibrationMap()
  {
    ConsensusMap map;
    map.getFileDescriptions()[0].filename = "runs/cal1.featureXML";
    map.getFileDescriptions()[1].filename = "/data/cal2.featureXML";
    map.getFileDescriptions()[2].filename = "cal3.featureXML";
    DataProcessing record;
    record.getSoftware().setName("LabelGroupMerger");
    record.getProcessingActions().insert(DataProcessing::FEATURE_GROUPING);
    map.getDataProcessing().push_back(record);
    map.push_back(group(1, "lonely", {{2, 7.0f}}));
    map.push_back(group(2, "2,3-butanedione", {{0, 100.0f}, {1, 200.0f}, {2, 300.0f}}));
    map.push_back(group(3, "acetone", {{0, 10.0f}, {1, 20.0f}}));
    // The concentration of map index 0 goes under ":1" and that of index 1 under ":2". back() is
    // acetone here, so these lines have to follow its push_back directly.
    map.back().setMetaValue(tag + ":1", String("1"));
    // The blanks around the number are deliberate input: the sheet is expected to show plain 2.5.
    map.back().setMetaValue(tag + ":2", String(" 2.5 "));
    // The curve is fitted from the concentrations just set, giving the points (10, 1) and (20,
    // 2.5), so this has to come after them. It is also what makes the writer emit a "Calibration"
    // row for this group alone.
    IMSExternalCalibrationPWLinear().estimateParameters(map.back(), {});
    return map;
  }

  StringList sheetLines(const ConsensusMap& map, char separator)
  {
    CsvFile sheet(separator, true);
    ResponseSheetWriterAlgorithm::writeCalibrationSheet(map, sheet);
    return Tarvex::Test::storedLines(sheet);
  }

  /// The warnings a table gives, and its groups afterwards.
  struct TableResult
  {
    ConsensusMap map;
    StringList warnings;
  };

  // Takes the map by value, so the reader's changes end up in the result and the caller's map can
  // be compared or used again.
  TableResult readTable(ConsensusMap map, const std::string& table)
  {
    // The directory has to outlive the read, because its destructor removes the file.
    Test::TempDirectory directory;
    TableResult result{std::move(map), {}};
    // The name "sheet.csv" is part of the error messages that UnusableRowsAndSheets looks for, so
    // the two must change together.
    Curves::readCalibrationTable(result.map, directory.write("sheet.csv", table), ',',
                                 [&](const String& line) { result.warnings.push_back(line); });
    return result;
  }
}

TEST(CalibrationSheet, WriterLayoutLargestGroupsFirstWithOneCellPerMap)
{
  // The map holds the groups in the order of ids 1, 2, 3 with sizes 1, 3, 2, and the sheet lists
  // ids 2, 3, 1. Each row has a cell for each of the three maps: "lonely" was seen only in map
  // index 2, hence NaN,NaN,7. File names lose their directories, and an empty row closes each
  // group.
  const StringList lines = sheetLines(calibrationMap(), ',');
  const StringList expected{"Preprocessing information",
                            "Grouping tool,LabelGroupMerger",
                            "",
                            "Groups",
                            "Label,\"2,3-butanedione\",RT,20,DT,1,Internal Id,2",
                            "File,cal1.featureXML,cal2.featureXML,cal3.featureXML",
                            "Intensity,100,200,300",
                            "Known concentration,NaN,NaN,NaN",
                            "",
                            "Label,acetone,RT,30,DT,1,Internal Id,3",
                            "Calibration,PWLinear,intensity range,10,20,points,2,intensity,10,concentration,1,intensity,20,"
                            "concentration,2.5",
                            "File,cal1.featureXML,cal2.featureXML,cal3.featureXML",
                            "Intensity,10,20,NaN",
                            "Known concentration,1,2.5,NaN",
                            "",
                            "Label,lonely,RT,10,DT,1,Internal Id,1",
                            "File,cal1.featureXML,cal2.featureXML,cal3.featureXML",
                            "Intensity,NaN,NaN,7",
                            "Known concentration,NaN,NaN,NaN",
                            ""};
  EXPECT_EQ(lines, expected);
}

TEST(CalibrationSheet, WriterGroupingRecordAndSeparator)
{
  ConsensusMap map = calibrationMap();
  map.getDataProcessing().front().getSoftware().setName("CoordGroupMerger");
  // These two parameters add cells to the "Grouping tool" row, the m/z difference being shown as
  // DT. Without them, as in the layout test, the row ends after the tool's name.
  map.getDataProcessing().front().setMetaValue("parameter: algorithm:distance_RT:max_difference", 15.0);
  map.getDataProcessing().front().setMetaValue("parameter: algorithm:distance_MZ:max_difference", 0.25);
  StringList lines = sheetLines(map, ';');
  EXPECT_EQ(lines[1], "Grouping tool;CoordGroupMerger;max distance RT [sec];15;max distance DT [msec];0.25");
  EXPECT_EQ(lines[4], "Label;2,3-butanedione;RT;20;DT;1;Internal Id;2");
  EXPECT_TRUE(lines[10].hasPrefix("Calibration;PWLinear;intensity range;10;20;")) << lines[10];
  // The curve's row is quoted like every other row, so that it splits into its fields.
  lines = sheetLines(map, ' ');
  // Quoting depends on the separator in use: with a blank, "Internal Id" needs quotes and the
  // label with a comma does not.
  EXPECT_EQ(lines[4], "Label 2,3-butanedione RT 20 DT 1 \"Internal Id\" 2");
  EXPECT_TRUE(lines[10].hasPrefix("Calibration PWLinear \"intensity range\" 10 20 points 2 ")) << lines[10];

  // Without a processing record the whole preprocessing block goes, its blank row included, and
  // the sheet starts at "Groups".
  map.getDataProcessing().clear();
  lines = sheetLines(map, ',');
  EXPECT_EQ(lines.front(), "Groups");
}

TEST(CalibrationSheet, WriterRefusesMapIndicesBeyondTheDescriptions)
{
  ConsensusMap stray_handle = calibrationMap();
  // The descriptions cover the indices 0 to 2, so a handle in map 3 has no file name and no
  // column.
  stray_handle.push_back(group(4, "x", {{3, 1.0f}}));
  ConsensusMap gap = calibrationMap();
  // Here the number of handles is fine but index 1 has no description, although groups 2 and 3
  // have handles in that map.
  gap.getFileDescriptions().erase(1);
  for (const ConsensusMap& map : {stray_handle, gap})
  {
    CsvFile sheet;
    // A row added beforehand shows that a refused map leaves the sheet as it was: the check has to
    // be finished before the writer adds its first row.
    sheet.addRow({"kept"});
    EXPECT_THROW(ResponseSheetWriterAlgorithm::writeCalibrationSheet(map, sheet), Exception::InvalidValue);
    EXPECT_EQ(Tarvex::Test::storedLines(sheet), StringList{"kept"});
  }
}

TEST(CalibrationSheet, TheWrittenSheetCompletedByTheUserIsReadBack)
{
  const ConsensusMap map = calibrationMap();
  StringList lines = sheetLines(map, ',');
  // The user fills the concentrations of the largest group in and edits nothing else.
  std::string completed;
  // Only the first "Known concentration" row is replaced. It belongs to 2,3-butanedione because
  // the largest group is written first; the flag then drops and later rows pass unchanged.
  bool first = true;
  for (const String& line : lines)
  {
    const bool fill = first && line.hasPrefix("Known concentration");
    completed += (fill ? String("Known concentration,0.5,NaN,2") : line) + "\n";
    first = first && !fill;
  }
  const TableResult result = readTable(map, completed);
  EXPECT_TRUE(result.warnings.empty()) << joinStrings(result.warnings, "\n");
  // The reader finds groups by their internal id and keeps the map's order, so this group is still
  // at index 1 although the sheet lists it first.
  const ConsensusFeature& butanedione = result.map[1];
  EXPECT_EQ(butanedione.getMetaValue(tag + ":1").toString(), "0.5");
  // NaN means "not known": it produces no meta value and no warning, and the next cell keeps its
  // own number, so 2 lands under ":3".
  EXPECT_FALSE(butanedione.metaValueExists(tag + ":2"));
  EXPECT_EQ(butanedione.getMetaValue(tag + ":3").toString(), "2");
  EXPECT_EQ(butanedione.getMetaValue("label").toString(), "2,3-butanedione");
  // The groups the user left alone keep their label and get the sheet's numbers back.
  EXPECT_EQ(result.map[2].getMetaValue(tag + ":2").toString(), "2.5");
  EXPECT_EQ(result.map[0].getMetaValue("label").toString(), "lonely");
  EXPECT_FALSE(result.map[0].metaValueExists(tag + ":3"));
}

TEST(CalibrationTable, OwnRowLayout)
{
  ConsensusMap map = calibrationMap();
  const TableResult result = readTable(map, "Internal Id,id_1\n"
                                            "Known concentration,4\n"
                                            "Known concentration,5\n"
                                            "Label,first\n"
                                            "Label,second\n"
                                            "Internal Id,2\n"
                                            "Known concentration,NaN,1.5,abc,2e1,, -.5\n");
  // An id before any "Label" row keeps the group's own label.
  EXPECT_EQ(result.map[0].getMetaValue("label").toString(), "lonely");
  EXPECT_EQ(result.map[0].getMetaValue(tag + ":1").toString(), "4");
  const ConsensusFeature& second = result.map[1];
  EXPECT_EQ(second.getMetaValue("label").toString(), "second");
  std::vector<String> keys;
  second.getKeys(keys);
  std::vector<String> known;
  for (const String& key : keys)
    if (key.hasPrefix(tag)) known.push_back(key + "=" + second.getMetaValue(key).toString());
  // Cells count from 1, and unusable ones keep their place: NaN, "abc" and the empty cell are
  // numbers 1, 3 and 5 and leave no key. Accepted numbers are stored as their text, so 2e1 is not
  // turned into 20 and " -.5" keeps its blank. Cells beyond the group's three maps are stored too.
  EXPECT_EQ(known, (std::vector<String>{tag + ":2=1.5", tag + ":4=2e1", tag + ":6= -.5"}));
  // The row without a selected group and the word are reported.
  ASSERT_EQ(result.warnings.size(), 2u) << joinStrings(result.warnings, "\n");
  EXPECT_NE(result.warnings[0].find("line 3"), String::npos) << result.warnings[0];
  EXPECT_NE(result.warnings[1].find("'abc'"), String::npos) << result.warnings[1];
}

TEST(CalibrationTable, UnusableRowsAndSheets)
{
  // A table that never selects a group is no error; it ends in two warnings.
  EXPECT_EQ(readTable(calibrationMap(), "Groups\nKnown concentration,1,2\n").warnings.size(), 2u);

  struct Case
  {
    std::string table;
    // A malformed cell or a missing id gives a ParseError. An id that is well formed but does not
    // name exactly one group gives an InvalidValue.
    bool parse_error; // else InvalidValue
  };
  // A concentration that only begins like a number would be read as another one; an id that
  // two groups share (here 3, also given to the lonely group) cannot say which one is meant.
  ConsensusMap shared_id = calibrationMap();
  shared_id[0].setUniqueId(3);
  for (const Case& c : std::vector<Case>{{"Label,a\nInternal Id\n", true},
                                         {"Internal Id,12x\n", true},
                                         {"Label,a,RT,1,DT,2,Internal Id\n", true},
                                         {"Internal Id,2\nKnown concentration,1,2.5 ng/ml\n", true},
                                         {"Internal Id,2\nKnown concentration,1.5.2\n", true},
                                         {"Label,a\nInternal Id,999\n", false},
                                         {"Label,a,RT,1,DT,2,Internal Id,4\n", false},
                                         {"Label,a\nInternal Id,3\n", false}})
  {
    try
    {
      // Only the last table contains "Internal Id,3", so only that one meets the map in which two
      // groups share the id.
      readTable(c.table.find("Internal Id,3") != std::string::npos ? shared_id : calibrationMap(), c.table);
      ADD_FAILURE() << "no failure: " << c.table;
    }
    catch (const Exception::BaseException& e)
    {
      // The two kinds of failure are told apart by name, so one handler serves all cases, and it
      // can also check that the message gives the file and the line.
      EXPECT_EQ(String(e.getName()), c.parse_error ? "ParseError" : "InvalidValue") << c.table;
      EXPECT_NE(String(e.what()).find("sheet.csv', line "), String::npos) << e.what();
    }
  }
}

TEST(CalibrationTable, InternalIds)
{
  // The "id_" prefix is optional and leading zeros are accepted. The largest value is that of 64
  // unsigned bits; one more, in the refused list below, must fail rather than wrap round to 0. A
  // bare prefix, a sign or trailing letters are refused as well.
  const std::vector<std::pair<String, std::uint64_t>> good{
      {"123", 123}, {"id_123", 123}, {"007", 7}, {"18446744073709551615", 18446744073709551615ull}};
  for (const auto& [text, id] : good) EXPECT_EQ(Curves::parseInternalId(text), id) << text;
  for (const String text : {"", "id_", "ab", "id_12x", "id_-1", "18446744073709551616"})
    EXPECT_THROW(Curves::parseInternalId(text), Exception::ConversionError) << text;
}

TEST(CalibrationSamples, SampleOfEachMap)
{
  const ConsensusMap map = calibrationMap();
  std::ostringstream echo;
  using SampleOfMap = IMSExternalCalibrationBase::SampleOfMap;
  // Without sample names each map is its own sample, and nothing is echoed.
  EXPECT_EQ(Curves::sampleOfMap(map, {}, echo), (SampleOfMap{{0, 0}, {1, 1}, {2, 2}}));
  // Names are matched with their directories, as the file descriptions hold them. The list is in
  // reverse order, so 0 and 2 change places and 1 stays.
  EXPECT_EQ(Curves::sampleOfMap(map, {"cal3.featureXML", "/data/cal2.featureXML", "runs/cal1.featureXML"}, echo),
            (SampleOfMap{{0, 2}, {1, 1}, {2, 0}}));
  // The echo holds the names in list order, and only those of the second call.
  EXPECT_EQ(echo.str(), "cal3.featureXML\n/data/cal2.featureXML\nruns/cal1.featureXML\n");

  try
  {
    // "cal2.featureXML" lacks the "/data/" of the description and so matches no map. Map 0 is
    // without a sample as well, but the unmatched name is what gets reported.
    Curves::sampleOfMap(map, {"cal3.featureXML", "cal2.featureXML"}, echo);
    ADD_FAILURE();
  }
  catch (const Exception::InvalidValue& e)
  {
    EXPECT_EQ(e.getValue(), "cal2.featureXML");
    EXPECT_NE(String(e.what()).find("no map for sample id"), String::npos);
  }
  try
  {
    Curves::sampleOfMap(map, {"cal3.featureXML"}, echo);
    ADD_FAILURE();
  }
  catch (const Exception::InvalidValue& e)
  {
    EXPECT_EQ(e.getValue(), "/data/cal2.featureXML"); // the first in text order without a sample
    EXPECT_NE(String(e.what()).find("no sample id for map"), String::npos);
  }

  // lines of a samples file: the message names the file and the line
  const std::pair<StringList, std::string> named[] = {
      {{"cal3.featureXML", "cal2.featureXML"}, "no map for sample id (line 2 of the samples file 'samples.txt')"},
      {{"cal3.featureXML"}, "no sample id for map (the samples file 'samples.txt')"},
  };
  for (const auto& [lines, message] : named)
  {
    try
    {
      // With a file name given, an unmatched sample is reported with its line, counted from 1. A
      // map without a sample belongs to no line, so only the file is named.
      Curves::sampleOfMap(map, lines, echo, "samples.txt");
      ADD_FAILURE();
    }
    catch (const Exception::InvalidValue& e)
    {
      EXPECT_NE(String(e.what()).find(message), String::npos) << e.what();
    }
  }
}

TEST(CalibrationCurves, OnlyGroupsWithACurveAreKept)
{
  ConsensusMap map = calibrationMap();
  // Gives group 2 the points (100, 1), (200, 2) and (300, 3). Acetone brings two points from the
  // fixture, and "lonely" has an intensity but no concentration, hence the 0 in its warning.
  for (int k = 1; k <= 3; ++k) map[1].setMetaValue(tag + ":" + String(k), String(k));
  for (const bool piecewise : {false, true})
  {
    ConsensusMap out;
    StringList warnings;
    Curves::buildCalibrationCurves(map, out, {}, piecewise, IMSExternalCalibrationPolynomial().getParameters(),
                                   [&](const String& line) { warnings.push_back(line); });
    ASSERT_EQ(out.size(), 2u); // the group of one measurement gets none, and is named
    ASSERT_EQ(warnings.size(), 1u) << joinStrings(warnings, "\n");
    EXPECT_NE(warnings[0].find("the group 'lonely' (unique id 1, RT 10, DT 1)"), String::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("left out: it has 0 measurements with a known concentration"), String::npos)
        << warnings[0];
    // Leaving "lonely" out moves the others up, so index 0 is now the group with id 2.
    EXPECT_EQ(out[0].getUniqueId(), 2u);
    EXPECT_EQ(out[0].getMetaValue("Calibration").toString(), piecewise ? "PWLinear" : "Polynomial");
    // The descriptions are carried over with the groups, whose handles refer to files by map
    // index.
    EXPECT_EQ(out.getFileDescriptions(), map.getFileDescriptions());
    EXPECT_EQ(out.getDataProcessing().size(), 1u);
  }
}

namespace
{
  /// Entries "a" (a line through (100, 1) and (300, 3), stored under the kind "Linear fit"),
  /// "b" (piecewise linear) and "bare" (no curve), far apart in RT.
  ConsensusMap entries()
  {
    // With ids 1, 5 and 9 the entries lie at RT 10, 50 and 90.
    ConsensusMap calibration;
    calibration.push_back(group(1, "a", {{0, 100.0f}, {1, 300.0f}}));
    calibration.push_back(group(5, "b", {{0, 10.0f}, {1, 20.0f}}));
    calibration.push_back(group(9, "bare", {{0, 1.0f}}));
    for (std::size_t i : {0, 1})
    {
      calibration[i].setMetaValue(tag + ":1", 1.0);
      calibration[i].setMetaValue(tag + ":2", 3.0);
    }
    IMSExternalCalibrationPolynomial().estimateParameters(calibration[0], {});
    // Set after the fit so that this text is the one that stays. ByAnnotation expects it as the
    // estimation method, which shows that the name is taken from the entry.
    calibration[0].setMetaValue("Calibration", String("Linear fit"));
    IMSExternalCalibrationPWLinear().estimateParameters(calibration[1], {});
    return calibration;
  }

  // The second coordinate is 1, as in the entries, so only RT separates a query from them. An id
  // of 0 stands for "no unique id".
  Feature query(double rt, float intensity, const String& label, std::uint64_t id)
  {
    Feature feature(rt, 1.0, intensity);
    feature.setUniqueId(id);
    feature.setMetaValue("label", label);
    feature.setMetaValue("fit_quality", 0.9);
    return feature;
  }
}

TEST(EstimateConcentrations, ByAnnotation)
{
  FeatureMap features;
  features.push_back(query(10.0, 200.0f, "a", 0)); // no unique id
  features.push_back(query(50.0, 25.0f, "b", 2));  // above the range of b
  features.push_back(query(70.0, 5.0f, "unknown", 3));
  features.push_back(query(90.0, 5.0f, "", 4));
  std::ostringstream out, err;
  // With true, features are matched to entries by label. An intensity of 200 lies halfway between
  // (100, 1) and (300, 3) and gives 2.
  AbsoluteAmountEstimatorAlgorithm::estimateConcentrations(entries(), features, true, out, err);

  // A feature that came without a unique id is given one.
  EXPECT_NE(features[0].getUniqueId(), 0u);
  EXPECT_DOUBLE_EQ(features[0].getMetaValue("estimatedConcentration").toDouble(), 2.0);
  EXPECT_EQ(features[0].getMetaValue("estimationMethod").toString(), "Linear fit");
  EXPECT_EQ(out.str(), "converted intensity: 200 --> 2\n");

  // The same key holds a number on success and a text otherwise, so code reading it has to look at
  // the type first. The method is stored only beside a number.
  EXPECT_EQ(features[1].getMetaValue("estimatedConcentration").toString(), "out of range");
  EXPECT_FALSE(features[1].metaValueExists("estimationMethod"));
  EXPECT_DOUBLE_EQ(features[1].getMetaValue("fit_quality").toDouble(), 0.9);
  // The whole stream is compared, so the two features without a matching entry must not have added
  // a warning.
  EXPECT_EQ(err.str(), "Warning, no quantification possible for Label: b intensity outside calibration range!\n");

  for (std::size_t i : {2, 3})
  {
    EXPECT_EQ(features[i].getMetaValue("estimatedConcentration").toString(), "no calibration found");
    EXPECT_FALSE(features[i].metaValueExists("estimationMethod"));
  }
}

TEST(EstimateConcentrations, EntryWithSeveralFeaturesAndEntryWithoutCurve)
{
  FeatureMap two;
  two.push_back(query(10.0, 200.0f, "a", 1));
  two.push_back(query(11.0, 150.0f, "a", 2));
  std::ostringstream out, err;
  AbsoluteAmountEstimatorAlgorithm::estimateConcentrations(entries(), two, true, out, err);
  // When two features claim the same entry neither is converted, and they do not even get one of
  // the explanatory texts.
  for (const Feature& feature : two) EXPECT_FALSE(feature.metaValueExists("estimatedConcentration"));

  FeatureMap bare;
  // The label does find an entry here, but one without a curve, which throws instead of giving "no
  // calibration found".
  bare.push_back(query(90.0, 1.0f, "bare", 1));
  EXPECT_THROW(AbsoluteAmountEstimatorAlgorithm::estimateConcentrations(entries(), bare, true, out, err),
               Exception::MissingInformation);
  // Both calls share the stream, so this also shows that the first one wrote nothing to it.
  EXPECT_EQ(out.str(), "Calibration Entry missing! LAbel: bare\n2 0\n");
}

TEST(EstimateConcentrations, ByCoordinates)
{
  FeatureMap features;
  features.push_back(query(10.5, 150.0f, "not read", 1)); // beside entry a
  features.push_back(query(2000.0, 150.0f, "a", 2));      // beyond any entry
  std::ostringstream out, err;
  // With false, position decides and labels are ignored: the feature at RT 10.5 takes entry a at
  // RT 10, gets 150 / 100 = 1.5, and has its label replaced by the entry's. The other one carries
  // the label "a" but lies at RT 2000 and finds nothing.
  AbsoluteAmountEstimatorAlgorithm::estimateConcentrations(entries(), features, false, out, err);
  EXPECT_DOUBLE_EQ(features[0].getMetaValue("estimatedConcentration").toDouble(), 1.5);
  EXPECT_EQ(features[0].getMetaValue("label").toString(), "a");
  EXPECT_EQ(features[1].getMetaValue("estimatedConcentration").toString(), "no calibration found");
}
