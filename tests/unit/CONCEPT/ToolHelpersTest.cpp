/*
 * Pins how text is split at a separator and joined again, and which texts may serve as a
 * separator. A refused text must raise InvalidValue carrying the file and line passed in, the text
 * itself and a word of the reason.
 */
#include <Tarvex/CONCEPT/ToolHelpers.h>

#include <gtest/gtest.h>


using namespace Tarvex;

TEST(ToolHelpers, MakeStringList)
{
  EXPECT_EQ(makeStringList("mzML", ','), (StringList{"mzML"}));
  EXPECT_EQ(makeStringList("V,mV", ','), (StringList{"V", "mV"}));
  // Neighbouring separators keep the empty field between them, while an empty text gives no field
  // at all instead of one empty field.
  EXPECT_EQ(makeStringList("a,,b", ','), (StringList{"a", "", "b"}));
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
  for (const char* text : {",", ";", "\t", " ", "|", ":", "/", "#"})
    EXPECT_EQ(singleCharacterSeparator(text, "tool", 1), text[0]) << text;

  // Each refused text, and a word of the reason given.
  const std::pair<const char*, const char*> refused[] = {
      {"", "single character"},  {";;", "single character"},  {" ,", "single character"},
      {"\xC2\xA7", "single character"}, {"\xA7", "single character"}, {"\"", "double quote"},
      {"\n", "line break"},      {"\r", "line break"},        {"0", "digit"},
      {"7", "digit"},            {".", "digit"},              {"-", "digit"},
      {"+", "digit"},            {"e", "letter"},             {"E", "letter"},
      {"n", "letter"},           {"A", "letter"},             {"x", "letter"}};
  for (const auto& [text, reason] : refused)
  {
    try
    {
      singleCharacterSeparator(text, "tool", 42);
      // Reached only when nothing was thrown. ADD_FAILURE records the miss without leaving the
      // test, so the remaining texts are still tried.
      ADD_FAILURE() << "accepted '" << text << "'";
    }
    catch (const Exception::InvalidValue& e)
    {
      EXPECT_STREQ(e.getFile(), "tool");
      EXPECT_EQ(e.getLine(), 42);
      EXPECT_EQ(e.getValue(), text);
      EXPECT_NE(String(e.what()).find("provided invalid separator String -- "), String::npos) << e.what();
      EXPECT_NE(String(e.what()).find(reason), String::npos) << e.what();
    }
  }
}
