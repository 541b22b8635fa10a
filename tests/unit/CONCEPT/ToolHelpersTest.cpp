#include <Tarvex/CONCEPT/ToolHelpers.h>

#include <gtest/gtest.h>


using namespace Tarvex;

TEST(ToolHelpers, MakeStringList)
{
  EXPECT_EQ(makeStringList("mzML", ','), (StringList{"mzML"}));
  EXPECT_EQ(makeStringList("V,mV", ','), (StringList{"V", "mV"}));
  EXPECT_EQ(makeStringList("a,,b", ','), (StringList{"a", "", "b"}));
  EXPECT_TRUE(makeStringList("", ',').empty());
}

TEST(ToolHelpers, JoinStrings)
{
  EXPECT_EQ(joinStrings({"a"}, ","), "a");
  EXPECT_EQ(joinStrings({"a", "b", "c"}, ","), "a,b,c");
  EXPECT_EQ(joinStrings({}, ","), "");
}
