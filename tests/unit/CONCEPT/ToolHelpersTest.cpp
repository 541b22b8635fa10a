/*
 * Checks splitting and joining of lists and the reading of a one-character separator, whose errors
 * must carry the file and line given by the caller.
 */
#include <Tarvex/CONCEPT/ToolHelpers.h>

#include <gtest/gtest.h>


using namespace Tarvex;

TEST(ToolHelpers, MakeStringList)
{
  EXPECT_EQ(makeStringList("mzML", ','), (StringList{"mzML"}));
  EXPECT_EQ(makeStringList("V,mV", ','), (StringList{"V", "mV"}));
  EXPECT_EQ(makeStringList("a,,b", ','), (StringList{"a", "", "b"}));
  // Empty text gives an empty list, not a list with one empty string.
  EXPECT_TRUE(makeStringList("", ',').empty());
}

TEST(ToolHelpers, JoinStrings)
{
  EXPECT_EQ(joinStrings({"a"}, ","), "a");
  EXPECT_EQ(joinStrings({"a", "b", "c"}, ","), "a,b,c");
  EXPECT_EQ(joinStrings({}, ","), "");
}

TEST(ToolHelpers, SingleCharacterSeparator)
{
  EXPECT_EQ(singleCharacterSeparator(",", "tool", 1), ',');
  EXPECT_EQ(singleCharacterSeparator("\t", "tool", 1), '\t');
  for (const String text : {"", ";;", " ,"})
  {
    try
    {
      singleCharacterSeparator(text, "tool", 42);
      // Reached only if no exception was thrown, so silent acceptance is reported as a failure.
      ADD_FAILURE() << "accepted '" << text << "'";
    }
    catch (const Exception::InvalidValue& e)
    {
      EXPECT_STREQ(e.getFile(), "tool");
      EXPECT_EQ(e.getLine(), 42);
      EXPECT_EQ(e.getValue(), text);
    }
  }
}
