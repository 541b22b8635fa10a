/*
 * Checks splitting and joining of separated strings, and then the keys that IMSMetaValueDictionary
 * hands out. The dictionary tests reach its entries through the reference returned by create().
 * One pins the keys that must keep their exact spelling; the other gathers keys into a set to show
 * that no two coincide.
 */
#include <Tarvex/METADATA/IMSMetaValueDictionary.h>
#include <Tarvex/CONCEPT/ToolHelpers.h>

#include <gtest/gtest.h>

#include <set>

using namespace Tarvex;

TEST(ToolHelpers, MakeStringList)
{
  EXPECT_EQ(makeStringList("mzML", ','), (StringList{"mzML"}));
  EXPECT_EQ(makeStringList("V,mV", ','), (StringList{"V", "mV"}));
  EXPECT_EQ(makeStringList("a,,b", ','), (StringList{"a", "", "b"}));
  // Empty input gives an empty list, whereas the gap in "a,,b" above counts as an item of its own.
  EXPECT_TRUE(makeStringList("", ',').empty());
}

TEST(ToolHelpers, JoinStrings)
{
  EXPECT_EQ(joinStrings({"a"}, ","), "a");
  EXPECT_EQ(joinStrings({"a", "b", "c"}, ","), "a,b,c");
  EXPECT_EQ(joinStrings({}, ","), "");
}

TEST(IMSMetaValueDictionary, KeysTheProgramsReadByLiteral)
{
  const auto& dictionary = IMSMetaValueDictionary::create();
  EXPECT_EQ(&dictionary, &IMSMetaValueDictionary::create());
  EXPECT_EQ(dictionary.potentialDifference().key, "U");
  EXPECT_EQ(dictionary.deadTime().key, "dead_time_rt");
  EXPECT_EQ(dictionary.condition(6).key, "dead_time_rt");
  EXPECT_EQ(dictionary.label().key, "label");
  ASSERT_EQ(dictionary.mapLevelEntries().size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(dictionary.mapLevelEntries()[i].key, dictionary.condition(i).key);
}

TEST(IMSMetaValueDictionary, KeysAreDistinctAndAvoidTheLiteralKeys)
{
  const auto& dictionary = IMSMetaValueDictionary::create();
  std::set<String> keys{"B", "intens_unit", "setSampleFreq", "trueSampleFreq", "recordLength"};
  std::size_t expected = keys.size();
  auto add = [&](const IMSMetaValueDictionary::Entry& entry) {
    EXPECT_FALSE(entry.key.empty());
    EXPECT_FALSE(entry.display_name.empty());
    // A repeated key leaves the set unchanged while expected still grows, so one clash makes the
    // final sizes differ by one; the five seeded literals count from the start.
    keys.insert(entry.key);
    ++expected;
  };
  for (std::size_t i = 0; i < IMSMetaValueDictionary::condition_count; ++i) add(dictionary.condition(i));
  add(dictionary.label());
  for (const auto& entry : dictionary.featureEntries()) add(entry);
  for (const auto& entry : dictionary.databaseEntries()) add(entry);
  EXPECT_EQ(keys.size(), expected);
}
