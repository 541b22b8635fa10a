/*
 * Checks that a parameter set survives being written to a parameter file and read back, using real
 * files in a temporary directory. One test stores a set full of awkward numbers, texts, lists and
 * sections, loads it into an object that already holds something, and compares values, entry order
 * and a few pieces of the raw text. The other two follow the failing paths: what the store refuses
 * ends in UnableToCreateFile, an absent file in FileNotFound, and malformed content in a
 * ParseError whose message is matched piece by piece.
 */
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/ParamXMLFile.h>

#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

using namespace Tarvex;
using Tarvex::Test::TempDirectory;

namespace
{
  // Stores into a fixed file name, so a second call with the same directory overwrites the first
  // file, and the test may read that file afterwards.
  Param roundTrip(const Param& param, const TempDirectory& dir)
  {
    String file = dir.file("params.ini");
    ParamXMLFile().store(file, param);
    Param loaded;
    // If load merged instead, "stale" would survive and the caller's comparison with the original
    // would fail.
    loaded.setValue("stale", 1);  // load replaces everything
    ParamXMLFile().load(file, loaded);
    return loaded;
  }
}

TEST(ParamXMLFile, RoundTripIsExact)
{
  TempDirectory dir;
  Param p;
  p.setValue("Tool:in", "in file.mzML", "Input file.", {"input file", "required"});
  p.setValidFormats("Tool:in", {"mzML", "mzXML"});
  p.setValue("Tool:ratio", 0.1, "Ratio (0.1 has no exact binary form).");
  // Negative zero compares equal to 0.0, so the equality check alone would not notice a lost sign;
  // the signbit check further down does.
  p.setMinFloat("Tool:ratio", -0.0);
  p.setMaxFloat("Tool:ratio", 1.0 / 3.0);
  p.setValue("Tool:count", std::numeric_limits<long long>::max(), "Large integer.");
  p.setMinInt("Tool:count", -7);
  p.setValue("Tool:mode", "a&b", "Text with <markup>, \"quotes\", 'apostrophes',\na line break and\ta tab.");
  p.setValidStrings("Tool:mode", {"a&b", "c,d", " spaced "});
  // A quarter of the smallest normal double is still exactly representable as a subnormal, so a
  // reader that treats such values as underflow fails here.
  p.setValue("Tool:tiny", DBL_MIN / 4, "Subnormal.");
  p.setValue("Tool:huge", DBL_MAX, "");
  p.setValue("Tool:infinite", -std::numeric_limits<double>::infinity(), "");
  p.setValue("Tool:unicode", "Dm\xc3\xa9 \xce\xbcs", "UTF-8 text.");
  p.setValue("Tool:names", StringList{"a", "", "c:d", "e,f"}, "List with an empty item.");
  p.setValue("Tool:none", StringList{}, "Empty list.");
  // List items are limited to 32 bits, so this is their upper end, whereas the single integer
  // "Tool:count" above uses the 64-bit maximum.
  p.setValue("Tool:ints", IntList{-1, 0, 2147483647}, "");
  p.setMaxInt("Tool:ints", 2147483647);
  p.setValue("Tool:doubles", DoubleList{1e-300, 2.5, 0.3}, "");
  p.setValue("Tool:algorithm:gauss:width", 0.2, "Width.", {"advanced"});
  p.setValue("Tool:top", "back at the tool level", "");  // a second run of the section "Tool"
  p.setValue("Tool:algorithm:gauss:ppm", 5, "");       // and of "Tool:algorithm:gauss"
  p.setValue("root", "outside any section", "");
  p.setSectionDescription("Tool", "The tool.");
  p.setSectionDescription("Tool:algorithm", "");
  p.setSectionDescription("Tool:algorithm:gauss", "Gaussian settings");
  p.setSectionDescription("Tool:empty:sub", "A section without entries.");

  Param loaded = roundTrip(p, dir);
  EXPECT_EQ(loaded, p);
  // Both sets are walked in step, so an entry set after a nested section, such as "Tool:top", has
  // to come back at the same place in the order.
  auto expected = p.begin();
  for (const Param::ParamEntry& entry : loaded) EXPECT_EQ(entry.name, (expected++)->name);
  // Describing "Tool:empty:sub" passes through "Tool:empty", which was given no description itself
  // and must not gain one by loading.
  EXPECT_FALSE(loaded.getSectionDescriptions().count("Tool:empty"));
  EXPECT_EQ(loaded.getValue("Tool:ratio").valueType(), DataValue::DOUBLE_VALUE);
  EXPECT_EQ(std::signbit(loaded.getEntry("Tool:ratio").min_float), true);

  // Doubles are written in their shortest exact form.
  String text = Tarvex::Test::readFile(dir.file("params.ini"));
  // 0.10000000000000001 would read back to the same double, so the round trip alone cannot show
  // that the short form was chosen.
  EXPECT_TRUE(text.hasSubstring("value=\"0.1\"")) << text;
  EXPECT_TRUE(text.hasSubstring("tags=\"input file,required\""));

  // An empty set is a valid file too, and the "stale" entry has to vanish even when the file
  // brings nothing to replace it.
  EXPECT_EQ(roundTrip(Param(), dir), Param());
}

TEST(ParamXMLFile, TextsXmlCannotHoldAreRefused)
{
  TempDirectory dir;
  Param control;
  // XML 1.0 has no way to hold the control character 0x07, not even as a character reference.
  control.setValue("x", String("bell\x07"));
  EXPECT_THROW(ParamXMLFile().store(dir.file("a.ini"), control), Exception::UnableToCreateFile);
  Param comma_tag;
  // Tags share one attribute, joined by commas, so the single tag "a,b" would read back as the two
  // tags "a" and "b".
  comma_tag.setValue("x", 1, "", {"a,b"});
  EXPECT_THROW(ParamXMLFile().store(dir.file("b.ini"), comma_tag), Exception::UnableToCreateFile);
  // Here the content is fine but the folder does not exist; callers get the same exception type as
  // for a refused text.
  EXPECT_THROW(ParamXMLFile().store(dir.file("missing/dir/c.ini"), Param()), Exception::UnableToCreateFile);
}

TEST(ParamXMLFile, MalformedFilesNameFileAndLine)
{
  TempDirectory dir;
  Param p;
  EXPECT_THROW(ParamXMLFile().load(dir.file("absent.ini"), p), Exception::FileNotFound);

  struct Case
  {
    const char* content;
    const char* message_part;
  };
  const Case cases[] = {
      {"<PARAMETERS><ITEM name=\"x\" type=\"int\" value=\"1\"", "While loading"},
      {"<OTHER/>", "not a parameter file: the root element is 'OTHER'"},
      {"<PARAMETERS>\n<ITEM name=\"x\" type=\"int\" value=\"1.5\"/></PARAMETERS>", "(line 2, column 40): the attribute 'value' of element 'ITEM' is not a 64-bit integer: '1.5'"},
      {"<PARAMETERS><ITEM name=\"x\" type=\"double\" value=\"abc\"/></PARAMETERS>", "'value' of element 'ITEM' is not a number: 'abc'"},
      {"<PARAMETERS><ITEM name=\"x\" type=\"bool\" value=\"1\"/></PARAMETERS>", "'type' of element 'ITEM' is not a parameter type (string, int or double): 'bool'"},
      {"<PARAMETERS><ITEM type=\"int\" value=\"1\"/></PARAMETERS>", "the element 'ITEM' lacks the required attribute 'name'"},
      {"<PARAMETERS><ITEM name=\"x\" type=\"int\"/></PARAMETERS>", "the element 'ITEM' lacks the required attribute 'value'"},
      {"<PARAMETERS><ITEM name=\"x\" type=\"string\" value=\"\" min=\"1\"/></PARAMETERS>", "a bound for the string item 'x'"},
      {"<PARAMETERS><ITEM name=\"x\" type=\"int\" value=\"1\"><VALID value=\"1\"/></ITEM></PARAMETERS>", "VALID strings for the int item 'x'"},
      {"<PARAMETERS><ITEM name=\"x\" type=\"int\" value=\"1\"><LISTITEM value=\"1\"/></ITEM></PARAMETERS>", "the element 'LISTITEM' is not allowed inside 'ITEM'"},
      {"<PARAMETERS><ITEMLIST name=\"x\" type=\"int\"><LISTITEM value=\"99999999999\"/></ITEMLIST></PARAMETERS>", "is not a 32-bit integer: '99999999999'"},
      {"<PARAMETERS><NODE name=\"n\"><FOO/></NODE></PARAMETERS>", "the element 'FOO' does not belong to a parameter file"},
      {"<PARAMETERS><ITEM name=\"\" type=\"int\" value=\"1\"/></PARAMETERS>", "not a valid parameter name"},
  };
  for (const Case& c : cases)
  {
    String file = dir.write("bad.ini", c.content);
    try
    {
      ParamXMLFile().load(file, p);
      // Reached when load returns normally; the failure is recorded without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.content;
    }
    catch (const Exception::ParseError& e)
    {
      String message = e.what();
      EXPECT_TRUE(message.hasSubstring(c.message_part)) << message;
      EXPECT_TRUE(message.hasSubstring("bad.ini")) << message;
    }
  }
}
