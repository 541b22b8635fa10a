// featureXML and consensusXML: lossless round trips, the text of numbers and ids, atomic stores,
// and a clear ParseError for every kind of broken input.
#include "support/MapTestSupport.h"

#include <Tarvex/FORMAT/ConsensusXMLFile.h>
#include <Tarvex/FORMAT/FeatureXMLFile.h>
#include <support/TempDirectory.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace Tarvex;
namespace fx = Tarvex::MapFixtures;
using Tarvex::Test::TempDirectory;
using ::testing::HasSubstr;

namespace
{
  // `File` has to be named by the caller, `Map` is deduced, as in `roundTrip<FeatureXMLFile>(map,
  // path)`. Storing and loading use separate `File` objects and an empty target, so whatever comes
  // back must have been in the file. An exception from either step goes through to the test and
  // fails it.
  template <typename File, typename Map>
  Map roundTrip(const Map& map, const std::string& path)
  {
    File().store(path, map);
    Map loaded;
    File().load(path, loaded);
    return loaded;
  }

  // Returns the stored text itself, for checks on spelling that a load would hide: "0.1" and
  // "0.10" read back as the same number.
  template <typename File, typename Map>
  std::string storedText(const Map& map, const TempDirectory& folder, const std::string& name)
  {
    File().store(folder.file(name), map);
    return Tarvex::Test::readFile(folder.file(name));
  }

  // Opens the document and leaves `featureList` open, so test text placed after it becomes content
  // of the list and `kFeatureTail` has to close both elements. The root carries version and id,
  // which keeps a fault in the inserted text the only one.
  const char* kFeatureHead = R"(<?xml version="1.0" encoding="UTF-8"?>
<featureMap version="1.0" unique_id="7"><featureList>)";
  const char* kFeatureTail = "</featureList></featureMap>";
}

// Compares the maps as a whole first, then single fields, and finally holds the file against the
// schema. The schema step is separate because a loader can accept text from its own writer that
// other readers of the format would reject.
TEST(FeatureXMLFile, StoreAndLoadGiveBackEveryField)
{
  TempDirectory folder;
  const FeatureMap map = fx::fullFeatureMap();
  const std::string path = folder.file("full.featureXML");
  const FeatureMap loaded = roundTrip<FeatureXMLFile>(map, path);

  // The map contains a NaN meta value, so its comparison has to treat two NaN values as equal;
  // with the usual floating-point rule this check could not pass.
  EXPECT_TRUE(loaded == map);
  // Spot checks that make a failure of the comparison above readable.
  ASSERT_EQ(loaded.size(), map.size());
  EXPECT_EQ(loaded.getUniqueId(), fx::kLargestId);
  // This id is 9007199254740993, which is 2^53 + 1. A reader that went through `double` would
  // return 9007199254740992.
  EXPECT_EQ(loaded[0].getUniqueId(), fx::kAboveDoubleId);
  // Follows the first subordinate three levels down, which shows that nesting keeps both its depth
  // and the ids of the inner features.
  EXPECT_EQ(loaded[0].getSubordinates()[0].getSubordinates()[0].getSubordinates()[0].getUniqueId(),
            fx::kAboveDoubleId - 3);
  EXPECT_EQ(loaded.getDataProcessing(), map.getDataProcessing());
  EXPECT_TRUE(std::isnan(static_cast<double>(loaded[0].getMetaValue("f:nan"))));
  EXPECT_EQ(loaded.getMetaValue("map:text"), map.getMetaValue("map:text"));
  // The path is set by the load and is not part of the stored content, hence the check against the
  // path that was passed in.
  EXPECT_EQ(loaded.getLoadedFilePath(), path);
  fx::expectValid(path, "featureXML.xsd");
}

TEST(ConsensusXMLFile, StoreAndLoadGiveBackEveryField)
{
  TempDirectory folder;
  const ConsensusMap map = fx::fullConsensusMap();
  const std::string path = folder.file("full.consensusXML");
  const ConsensusMap loaded = roundTrip<ConsensusXMLFile>(map, path);

  EXPECT_TRUE(loaded == map);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded.getFileDescriptions(), map.getFileDescriptions());
  // The grouped handles are compared on their own, so a difference in them can be told from one in
  // the position or the meta values of the group.
  EXPECT_EQ(loaded[0].getFeatures(), map[0].getFeatures());
  EXPECT_EQ(loaded[0].size(), 3u);
  fx::expectValid(path, "consensusXML.xsd");
}

// An empty map still has to give a complete document: the broken cases below show that a root
// without its list element is refused, so the writer must put out the list even when it has
// nothing to hold.
TEST(MapFiles, EmptyMapsRoundTripAndValidate)
{
  TempDirectory folder;
  const FeatureMap features = roundTrip<FeatureXMLFile>(FeatureMap(), folder.file("empty.featureXML"));
  EXPECT_TRUE(features == FeatureMap());
  fx::expectValid(folder.file("empty.featureXML"), "featureXML.xsd");

  const ConsensusMap groups = roundTrip<ConsensusXMLFile>(ConsensusMap(), folder.file("empty.consensusXML"));
  EXPECT_TRUE(groups == ConsensusMap());
  fx::expectValid(folder.file("empty.consensusXML"), "consensusXML.xsd");
}

TEST(FeatureXMLFile, MapsLargerThanTheWriteBufferRoundTrip)
{
  TempDirectory folder;
  FeatureMap map;
  // The positions run from 0 to 399.5 in steps of 0.5, so the features differ and a block that is
  // lost, repeated or swapped when the output is written in parts breaks the comparison.
  for (int i = 0; i < 800; ++i) map.push_back(fx::featureWithEverything(0.5 * i, 1000 + 10 * i, 1));
  EXPECT_TRUE(roundTrip<FeatureXMLFile>(map, folder.file("large.featureXML")) == map);
  // Keeps the input large: 1u << 21 is 2,097,152 bytes. If the fixture became smaller, the round
  // trip would still pass but would no longer test output of this size, and this line would say
  // so.
  EXPECT_GT(std::filesystem::file_size(folder.file("large.featureXML")), 1u << 21);
}

TEST(FeatureXMLFile, NaNPositionsAndIntensitiesSurvive)
{
  TempDirectory folder;
  FeatureMap map;
  // Uses NaN for RT, infinity for m/z and a single-precision NaN for the intensity, so both number
  // widths are covered.
  map.emplace_back(fx::kNaN, fx::kInf, std::numeric_limits<float>::quiet_NaN());
  map.back().setWidth(-std::numeric_limits<float>::infinity());
  const FeatureMap loaded = roundTrip<FeatureXMLFile>(map, folder.file("nan.featureXML"));
  ASSERT_EQ(loaded.size(), 1u);
  // NaN is unequal to itself, so `EXPECT_EQ` would fail even on a correct value; `isnan` is needed
  // here, while the infinities can be compared directly.
  EXPECT_TRUE(std::isnan(loaded[0].getRT()));
  EXPECT_EQ(loaded[0].getMZ(), fx::kInf);
  EXPECT_TRUE(std::isnan(loaded[0].getIntensity()));
  EXPECT_EQ(loaded[0].getWidth(), -std::numeric_limits<float>::infinity());
  fx::expectValid(folder.file("nan.featureXML"), "featureXML.xsd");
}

TEST(FeatureXMLFile, NumbersAndIdsAreWrittenInTheirShortestExactText)
{
  TempDirectory folder;
  FeatureMap map;
  map.setUniqueId(fx::kLargestId);
  // RT is a `double` and the intensity a `float`, both 0.1. Each has to be written at its own
  // precision: the float widened to `double` would come out as 0.10000000149011612. The reference
  // stays valid because the map gets no further feature.
  Feature& feature = map.emplace_back(0.1, 1e-300, 0.1f);
  feature.setUniqueId(fx::kAboveDoubleId);
  feature.setMetaValue("a", -fx::kInf);
  feature.setMetaValue("b", fx::kNaN);
  const std::string text = storedText<FeatureXMLFile>(map, folder, "numbers.featureXML");

  // 2^64 - 1, the largest 64-bit id, which would come out negative if it were written as a signed
  // number.
  EXPECT_THAT(text, HasSubstr(R"(<featureMap version="1.0" unique_id="18446744073709551615">)"));
  EXPECT_THAT(text, HasSubstr(R"(<feature unique_id="9007199254740993" rt="0.1" mz="1e-300" intensity="0.1" )"));
  // The spelling is that of XML Schema for doubles, "-INF" and "NaN". The lower-case forms that
  // C++ streams commonly print would not validate.
  EXPECT_THAT(text, HasSubstr(R"(<meta key="a" type="double" value="-INF"/>)"));
  EXPECT_THAT(text, HasSubstr(R"(<meta key="b" type="double" value="NaN"/>)"));
}

TEST(FeatureXMLFile, ReadsBothSpellingsOfNaNAndInfinity)
{
  // The XML Schema spellings that stores write, and the lower-case ones of earlier files.
  TempDirectory folder;
  // Both spellings are mixed within one feature, in double and float attributes, in the hull list
  // and in a meta value, so each of these places has to accept them.
  const std::string features = R"(
    <feature unique_id="1" rt="NaN" mz="INF" intensity="-INF" width="nan" quality="inf" charge="0">
      <hull points="-inf 1 NaN 2"/>
      <meta key="d" type="double" value="INF"/>
    </feature>)";
  FeatureMap map;
  FeatureXMLFile().load(folder.write("spellings.featureXML", kFeatureHead + features + kFeatureTail), map);
  ASSERT_EQ(map.size(), 1u);
  const double inf = fx::kInf;
  EXPECT_TRUE(std::isnan(map[0].getRT()));
  EXPECT_EQ(map[0].getMZ(), inf);
  EXPECT_EQ(map[0].getIntensity(), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(map[0].getWidth()));
  EXPECT_EQ(map[0].getOverallQuality(), std::numeric_limits<float>::infinity());
  // The hull text is a flat list of RT and m/z pairs, so "-inf 1 NaN 2" gives the points (-inf, 1)
  // and (NaN, 2), and index 0 of each point is the RT.
  const auto& points = map[0].getConvexHulls().at(0).getHullPoints();
  EXPECT_EQ(points.at(0)[0], -inf);
  EXPECT_TRUE(std::isnan(points.at(1)[0]));
  EXPECT_EQ(static_cast<double>(map[0].getMetaValue("d")), inf);
}

TEST(MapFiles, StoreIsAtomic)
{
  TempDirectory folder;
  const std::string target = folder.file("kept.featureXML");
  FeatureXMLFile().store(target, fx::fullFeatureMap());
  // Taken after a successful store, this is the content that the failing stores below must leave
  // unchanged, byte for byte.
  const std::string before = Tarvex::Test::readFile(target);

  // A text that XML cannot hold stops the store; the old file stays, no temporary is left.
  FeatureMap bad;
  // XML 1.0 has no way to hold the character 0x07, not even as a character reference, so escaping
  // cannot rescue the value and the store has to give up.
  bad.emplace_back().setMetaValue("control", String("bell \x07"));
  EXPECT_THROW(FeatureXMLFile().store(target, bad), Exception::UnableToCreateFile);
  // The byte 0xff does not occur in valid UTF-8. The document declares that encoding, so writing
  // the byte would make the whole file unreadable.
  bad[0].setMetaValue("control", String("broken \xff UTF-8"));
  EXPECT_THROW(FeatureXMLFile().store(target, bad), Exception::UnableToCreateFile);
  ConsensusMap bad_groups;
  // The consensus writer gets the same target, so the one comparison at the end covers both
  // formats. Here the bad character sits in a file name and not in a meta value.
  bad_groups.getFileDescriptions()[0].filename = "\x01";
  EXPECT_THROW(ConsensusXMLFile().store(target, bad_groups), Exception::UnableToCreateFile);

  EXPECT_EQ(Tarvex::Test::readFile(target), before);
  std::size_t files = 0;
  // Adds 1 for each regular file. A temporary left beside the target by one of the three failed
  // stores would bring the total above 1.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);

  // The folder "missing" does not exist. The failure is reported with the same exception type as
  // content that cannot be written, so callers have one type to catch.
  EXPECT_THROW(FeatureXMLFile().store(folder.file("missing/dir.featureXML"), FeatureMap()),
               Exception::UnableToCreateFile);
}

TEST(FeatureXMLFile, SubordinatesNestDeepestSixtyFourLevels)
{
  TempDirectory folder;
  // Counts the top feature as level 1, so the loop starts at 1 and `nested(64)` adds 63
  // subordinates. Each level has a single child, so no vector grows after `feature` has been
  // pointed into it.
  auto nested = [](std::size_t levels) {
    FeatureMap map;
    Feature* feature = &map.emplace_back();
    for (std::size_t i = 1; i < levels; ++i) feature = &feature->getSubordinates().emplace_back();
    return map;
  };
  const FeatureMap deepest = nested(64);
  EXPECT_TRUE(roundTrip<FeatureXMLFile>(deepest, folder.file("deep.featureXML")) == deepest);
  // The writer has the same limit as the reader; otherwise a store could succeed and leave a file
  // that `load` refuses.
  EXPECT_THROW(FeatureXMLFile().store(folder.file("deeper.featureXML"), nested(65)), Exception::UnableToCreateFile);

  std::string text = kFeatureHead;
  for (int i = 0; i < 65; ++i)
    text += R"(<feature unique_id="1" rt="0" mz="0" intensity="0" width="0" quality="0" charge="0"><subordinates>)";
  FeatureMap loaded;
  EXPECT_THROW(FeatureXMLFile().load(folder.write("deeper.featureXML", text), loaded), Exception::ParseError);
}

TEST(MapFiles, MissingAndEmptyFiles)
{
  TempDirectory folder;
  FeatureMap features;
  ConsensusMap groups;
  // Three different problems have three exception types: a path that does not exist, a file with
  // no bytes, and a path that names a folder. None of them is reported as a ParseError, which
  // stands for content that is wrong.
  EXPECT_THROW(FeatureXMLFile().load(folder.file("none.featureXML"), features), Exception::FileNotFound);
  EXPECT_THROW(ConsensusXMLFile().load(folder.write("empty.consensusXML", ""), groups), Exception::FileEmpty);
  EXPECT_THROW(FeatureXMLFile().load(folder.path(), features), Exception::FileNotReadable);
}

// Each broken document gives a ParseError naming the file and what is wrong; the map that was
// to receive it stays as it was.
struct BrokenDocument
{
  // Serves as the suffix of the test name and as the stem of the file name. It must be unique
  // within the suite and use only letters, digits and underscores, as GoogleTest requires.
  const char* name;
  std::string text;
  // A part of the expected message, not all of it; the test looks for it anywhere in the error
  // text.
  const char* message;
};

// Has no members because each test makes its own folder and map; the class only ties the parameter
// type to the suite.
class BrokenFeatureXML : public ::testing::TestWithParam<BrokenDocument>
{
};

std::string featureDocument(const std::string& inner) { return kFeatureHead + inner + kFeatureTail; }
// Wraps one feature in a valid document. `attributes` is inserted as it stands, so a case can
// leave one out, break one or add an unknown one, and `inner` takes child elements such as hulls
// and meta values.
std::string oneFeature(const std::string& attributes, const std::string& inner = "")
{
  return featureDocument("<feature " + attributes + ">" + inner + "</feature>");
}
// A complete and valid set, so a case that adds a single fault to it fails for that fault and not
// for a missing attribute that would be reported first.
const std::string kGoodAttributes = R"(unique_id="1" rt="1" mz="2" intensity="3" width="0" quality="0" charge="0")";
std::string withMeta(const std::string& meta) { return oneFeature(kGoodAttributes, meta); }

// Numeric cases sit just past a limit where one exists: 18446744073709551616 is 2^64,
// 9223372036854775808 is 2^63 and 2147483648 is 2^31, each one too large for its type, and 1e39
// exceeds the largest float, about 3.4e38. In "entity_expansion" one use of `e` takes 1 + 10 + 100
// + 1000 + 10000 = 11,111 expansions, so its ten uses ask for 111,110 and a million characters
// from a few hundred bytes. The reader has to stop this by counting expansions.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenFeatureXML,
    ::testing::Values(
        BrokenDocument{"unclosed", std::string(kFeatureHead) + "<feature", "While loading"},
        BrokenDocument{"not_xml", "featureMap", "While loading"},
        BrokenDocument{"missing_rt", oneFeature(R"(unique_id="1" mz="2" intensity="3" width="0" quality="0" charge="0")"),
                       "the element 'feature' lacks the required attribute 'rt'"},
        BrokenDocument{"bad_number", oneFeature(R"(unique_id="1" rt="1,5" mz="2" intensity="3" width="0" quality="0" charge="0")"),
                       "the attribute 'rt' of element 'feature' is not a number: '1,5'"},
        BrokenDocument{"float_overflow", oneFeature(R"(unique_id="1" rt="1" mz="2" intensity="1e39" width="0" quality="0" charge="0")"),
                       "'intensity' of element 'feature' is not a single-precision number: '1e39'"},
        BrokenDocument{"negative_id", oneFeature(R"(unique_id="-1" rt="1" mz="2" intensity="3" width="0" quality="0" charge="0")"),
                       "'unique_id' of element 'feature' is not a 64-bit unsigned number: '-1'"},
        BrokenDocument{"id_above_64_bits", oneFeature(R"(unique_id="18446744073709551616" rt="1" mz="2" intensity="3" width="0" quality="0" charge="0")"),
                       "is not a 64-bit unsigned number: '18446744073709551616'"},
        BrokenDocument{"id_as_double", oneFeature(R"(unique_id="1e5" rt="1" mz="2" intensity="3" width="0" quality="0" charge="0")"),
                       "is not a 64-bit unsigned number: '1e5'"},
        BrokenDocument{"charge_not_int", oneFeature(R"(unique_id="1" rt="1" mz="2" intensity="3" width="0" quality="0" charge="2.5")"),
                       "'charge' of element 'feature' is not a 32-bit integer: '2.5'"},
        BrokenDocument{"unknown_attribute", oneFeature(kGoodAttributes + R"( colour="red")"),
                       "the element 'feature' has an unknown attribute 'colour'"},
        BrokenDocument{"unknown_element", featureDocument("<peak/>"), "the element 'peak' does not belong to a featureXML document"},
        BrokenDocument{"misplaced_element", featureDocument("<hull points=\"\"/>"), "the element 'hull' is not allowed inside 'featureList'"},
        BrokenDocument{"wrong_root", R"(<consensusMap version="1.0" unique_id="1"><consensusFeatureList/></consensusMap>)",
                       "not a featureXML document: the root element is 'consensusMap'"},
        BrokenDocument{"wrong_version", R"(<featureMap version="2.0" unique_id="1"><featureList/></featureMap>)",
                       "the document has the version '2.0'"},
        BrokenDocument{"no_list", R"(<featureMap version="1.0" unique_id="1"/>)", "the document has no featureList"},
        BrokenDocument{"odd_hull", oneFeature(kGoodAttributes, R"(<hull points="1 2 3"/>)"),
                       "'points' of element 'hull' is not a list of RT and m/z pairs: '1 2 3'"},
        BrokenDocument{"bad_hull_number", oneFeature(kGoodAttributes, R"(<hull points="1 x"/>)"),
                       "'points' of element 'hull' is not a list of numbers"},
        BrokenDocument{"meta_type", withMeta(R"(<meta key="k" type="float" value="1"/>)"),
                       "'type' of element 'meta' is not a meta value type: 'float'"},
        BrokenDocument{"meta_without_value", withMeta(R"(<meta key="k" type="double"/>)"),
                       "the element 'meta' lacks the required attribute 'value'"},
        BrokenDocument{"meta_int", withMeta(R"(<meta key="k" type="int" value="9223372036854775808"/>)"),
                       "is not a 64-bit integer: '9223372036854775808'"},
        BrokenDocument{"list_with_value", withMeta(R"(<meta key="k" type="intList" value="1"/>)"),
                       "the intList meta value 'k' has no value attribute"},
        BrokenDocument{"item_of_scalar", withMeta(R"(<meta key="k" type="string" value="v"><item value="1"/></meta>)"),
                       "only list meta values have items"},
        BrokenDocument{"int_list_range", withMeta(R"(<meta key="k" type="intList"><item value="2147483648"/></meta>)"),
                       "is not a 32-bit integer: '2147483648'"},
        BrokenDocument{"duplicate_key", withMeta(R"(<meta key="k" type="int" value="1"/><meta key="k" type="int" value="2"/>)"),
                       "the meta value 'k' appears twice"},
        BrokenDocument{"action_range",
                       R"(<featureMap version="1.0" unique_id="1"><dataProcessing actions="12 20"><software name="a" version="1"/></dataProcessing><featureList/></featureMap>)",
                       "'actions' of element 'dataProcessing' is not a list of processing action codes: '12 20'"},
        BrokenDocument{"completion_time",
                       R"(<featureMap version="1.0" unique_id="1"><dataProcessing completion_time="yesterday"><software name="a" version="1"/></dataProcessing><featureList/></featureMap>)",
                       "is not a date and time: 'yesterday'"},
        BrokenDocument{"two_software",
                       R"(<featureMap version="1.0" unique_id="1"><dataProcessing><software name="a" version="1"/><software name="b" version="1"/></dataProcessing><featureList/></featureMap>)",
                       "a processing record has one software"},
        BrokenDocument{"external_entity",
                       R"(<?xml version="1.0"?><!DOCTYPE featureMap [<!ENTITY secret SYSTEM "/etc/passwd">]><featureMap version="1.0" unique_id="1" document_id="&secret;"><featureList/></featureMap>)",
                       "external entities are never opened"},
        BrokenDocument{"entity_expansion",
                       R"(<?xml version="1.0"?><!DOCTYPE featureMap [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;"><!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">]><featureMap version="1.0" unique_id="1" document_id="&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;"><featureList/></featureMap>)",
                       "entity expansions"}),
    [](const ::testing::TestParamInfo<BrokenDocument>& info) { return std::string(info.param.name); });

TEST_P(BrokenFeatureXML, IsAParseErrorNamingFileAndProblem)
{
  TempDirectory folder;
  const std::string path = folder.write(std::string(GetParam().name) + ".featureXML", GetParam().text);
  // Starts from a full map rather than an empty one, so a loader that clears its target or fills
  // it while still reading is caught by the comparison after the exception.
  FeatureMap map = fx::fullFeatureMap();
  const FeatureMap before = map;
  try
  {
    FeatureXMLFile().load(path, map);
    // Records the failure without leaving the test, so the comparison of the map below still runs.
    ADD_FAILURE() << "loaded without error";
  }
  catch (const Exception::ParseError& error)
  {
    EXPECT_THAT(error.what(), HasSubstr(path));
    EXPECT_THAT(error.what(), HasSubstr(GetParam().message));
  }
  // Stands outside the `catch` so that it is checked on both ways through the test. `full` maps
  // hold NaN, which this comparison has to count as equal, as in the round trip.
  EXPECT_TRUE(map == before);
}

TEST(ConsensusXMLFile, BrokenDocumentsAreParseErrors)
{
  // `head` and `group` leave their elements open and `handle` is complete, so the cases can join
  // them in different orders. Each case then has to close what it opened, or it would fail as
  // malformed XML before the intended check.
  const std::string head = R"(<consensusMap version="1.0" unique_id="1">)";
  const std::string group = R"(<consensusFeature unique_id="5" rt="1" mz="2" intensity="3" width="0" quality="0" charge="0">)";
  const std::string handle = R"(<handle map_index="0" unique_id="9" rt="1" mz="2" intensity="3" charge="0"/>)";
  // Pairs of document and expected message part. A handle is identified by map index and unique id
  // together, so repeating `handle` within one group is a duplicate. The index -3 must be refused
  // as text, since a conversion to unsigned would turn it into a huge valid number.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(<featureMap version="1.0" unique_id="1"><featureList/></featureMap>)",
       "not a consensusXML document: the root element is 'featureMap'"},
      {head + R"(<fileDescription index="0" filename="a" label="" size="1" unique_id="1"/>)"
              R"(<fileDescription index="0" filename="b" label="" size="1" unique_id="2"/><consensusFeatureList/></consensusMap>)",
       "the file description 0 appears twice"},
      {head + R"(<fileDescription index="0" filename="a" size="1" unique_id="1"/><consensusFeatureList/></consensusMap>)",
       "the element 'fileDescription' lacks the required attribute 'label'"},
      {head + "<consensusFeatureList>" + group + handle + handle + "</consensusFeature></consensusFeatureList></consensusMap>",
       "the handle of map index 0 and unique id 9 appears twice"},
      {head + "<consensusFeatureList>" + group +
           R"(<handle map_index="-3" unique_id="9" rt="1" mz="2" intensity="3" charge="0"/>)" +
           "</consensusFeature></consensusFeatureList></consensusMap>",
       "'map_index' of element 'handle' is not a 64-bit unsigned number: '-3'"},
      {head + "<consensusFeatureList>" + handle + "</consensusFeatureList></consensusMap>",
       "the element 'handle' is not allowed inside 'consensusFeatureList'"},
      {head + "</consensusMap>", "the document has no consensusFeatureList"},
  };
  TempDirectory folder;
  for (const auto& [text, message] : cases)
  {
    // The file name is the same for each case and is overwritten, so it cannot tell which case
    // failed; the checks print `text` or look for `message` for that reason.
    const std::string path = folder.write("broken.consensusXML", text);
    ConsensusMap map;
    try
    {
      ConsensusXMLFile().load(path, map);
      ADD_FAILURE() << "loaded without error: " << text;
    }
    catch (const Exception::ParseError& error)
    {
      EXPECT_THAT(error.what(), HasSubstr(message)) << text;
    }
  }
}

// Inputs that once broke a loader (and small ones beside them): names starting "ok_" must
// load, all others must give a ParseError.
TEST(MapFiles, RegressionFiles)
{
  const std::filesystem::path folder = std::filesystem::path(TARVEX_TEST_DATA) / "maps_malformed";
  // Fatal, because the directory iterator below throws on a folder that does not exist and the
  // failure would then say less about the cause.
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  for (const auto& entry : std::filesystem::directory_iterator(folder))
  {
    const std::string path = entry.path().string();
    const std::string name = entry.path().filename().string();
    // `rfind` with position 0 can match only at the start, so this is a prefix test: "ok_small"
    // must load, "not_ok_small" must not.
    const bool must_load = name.rfind("ok_", 0) == 0;
    try
    {
      // The extension picks the loader. Whatever is not ".consensusXML" goes to the featureXML
      // loader, so a new consensus file needs exactly this spelling to be tested as one.
      if (entry.path().extension() == ".consensusXML")
      {
        ConsensusMap map;
        ConsensusXMLFile().load(path, map);
      }
      else
      {
        FeatureMap map;
        FeatureXMLFile().load(path, map);
      }
      // Reached only when the load did not throw, which is right for the "ok_" files alone. The
      // check does not end the loop, so one run reports all files that behave wrongly.
      EXPECT_TRUE(must_load) << name << " loaded without error";
    }
    catch (const Exception::ParseError& error)
    {
      // Only a ParseError counts as a proper refusal. An exception of another type is not caught
      // here and fails the test, even for a file that is meant to be rejected.
      EXPECT_FALSE(must_load) << name << ": " << error.what();
    }
  }
}
