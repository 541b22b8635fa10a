// The XML writer under every format: layout, escaping, refused texts, numbers and positions.
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/ChecksumStreamBuf.h>
#include <Tarvex/FORMAT/XMLWriter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace Tarvex;
using Internal::XMLWriter;

namespace
{
  /// The text of one attribute value as the writer puts it into a document of `encoding`.
  std::string attributeText(const std::string& value, const char* encoding = "UTF-8")
  {
    // The name "doc.xml" opens no file; output goes to the string stream, and the name serves for
    // error messages.
    std::ostringstream os;
    XMLWriter xml(os, "doc.xml");
    xml.declaration(encoding);
    xml.start("e").attribute("a", value).empty();
    xml.flush();
    const std::string text = os.str();
    // Skips the three characters a=" and cuts at the last "/> of the document. Taking the last one
    // matters: if a value containing "/> were written unescaped, the whole of it would be returned
    // and the comparison would show it.
    const std::size_t begin = text.find("a=\"") + 3;
    return text.substr(begin, text.rfind("\"/>") - begin);
  }

  // Gives the spelling of a value by cutting fixed lengths off a one-element document, which works
  // because no declaration is written.
  template <typename Value>
  std::string numberText(Value value)
  {
    std::ostringstream os;
    XMLWriter xml(os, "doc.xml");
    xml.start("e").attribute("a", value).empty();
    xml.flush();
    // The 6 characters <e a=" stand before the value and the 4 characters "/> plus line feed
    // behind it. For -7 the document has 12 characters, which leaves 2.
    return os.str().substr(6, os.str().size() - 6 - 4);
  }
}

TEST(XMLWriter, LinesFollowTheNestingOrTheirOwnDepth)
{
  std::ostringstream os;
  // The third argument is the indentation for one level of nesting, here two blanks.
  XMLWriter xml(os, "doc.xml", "  ");
  xml.declaration("UTF-8");
  xml.start("root").attribute("version", "1").open();
  xml.start("item").attribute("n", 3).attribute("on", true).empty();
  xml.start("list").open(XMLWriter::Close::spaced);
  xml.start("value").content("a<b");
  // Depth 0 holds for this one line and does not change the nesting, so later elements are
  // indented as before.
  xml.startAt(0, "odd").empty(XMLWriter::Close::spaced);
  // Here the prefix is given literally, and the content goes out as it is, without escaping.
  xml.startAfter("      ", "six").encodedContent("QUJD");
  // Closes "list" at depth 5, which is 5 times two blanks; the next element returns to depth 1.
  xml.endAt(5);
  // Empty content keeps separate start and end tags, unlike empty(), which writes the short form.
  xml.start("empty").content("");
  xml.end();
  xml.flush();
  EXPECT_EQ(os.str(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<root version=\"1\">\n"
                      "  <item n=\"3\" on=\"true\"/>\n"
                      "  <list >\n"
                      "    <value>a&lt;b</value>\n"
                      "<odd />\n"
                      "      <six>QUJD</six>\n"
                      "          </list>\n"
                      "  <empty></empty>\n"
                      "</root>\n");
}

TEST(XMLWriter, EscapesMarkupAndKeepsWhiteSpace)
{
  struct Case
  {
    std::string in;
    std::string utf8;
    std::string latin1;
  };
  // Input is plain text, so "&amp;" is escaped again and reads back as those five characters. In
  // an ISO-8859-1 document every non-ASCII character becomes a hexadecimal reference, even the e
  // with acute accent that the encoding could hold: bytes C3 A9 give &#xe9;.
  const Case cases[] = {
      {"plain text", "plain text", "plain text"},
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {"&amp;", "&amp;amp;", "&amp;amp;"},
      {"\"/><evil attr=\"", "&quot;/&gt;&lt;evil attr=&quot;", "&quot;/&gt;&lt;evil attr=&quot;"},
      {"tab\tnew\nline\rend", "tab&#9;new&#10;line&#13;end", "tab&#9;new&#10;line&#13;end"},
      {"caf\xc3\xa9", "caf\xc3\xa9", "caf&#xe9;"},
      {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80", "&#x20ac; &#x1f600;"},
      {"del\x7f", "del\x7f", "del\x7f"},
      {"", "", ""},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(attributeText(c.in), c.utf8) << c.in;
    EXPECT_EQ(attributeText(c.in, "ISO-8859-1"), c.latin1) << c.in;
  }
}

TEST(XMLWriter, RefusesTextThatXMLCannotHoldNamingElementAndAttribute)
{
  // Beyond control characters and broken sequences, the list has overlong forms of '/' in two and
  // three bytes, the surrogate U+D800, U+110000, which is one past the last code point, and the
  // noncharacters U+FFFE and U+FFFF.
  const std::string refused[] = {
      std::string("nul\0", 4), "bell\x07", "\x1b[31m", "lone \x80", "byte \xff", "cut \xc3",
      "overlong \xc0\xaf", "overlong \xe0\x80\xaf", "surrogate \xed\xa0\x80", "beyond \xf4\x90\x80\x80",
      "nonchar \xef\xbf\xbe", "nonchar \xef\xbf\xbf",
  };
  for (const std::string& text : refused)
  {
    // Input is UTF-8 whatever the document's encoding, so the same texts must be refused for both.
    for (const char* encoding : {"UTF-8", "ISO-8859-1"})
    {
      std::ostringstream os;
      XMLWriter xml(os, "out.xml");
      xml.declaration(encoding);
      try
      {
        xml.start("entry").attribute("label", text);
        FAIL() << "accepted " << text;
      }
      catch (const Exception::UnableToCreateFile& e)
      {
        const std::string message = e.what();
        EXPECT_NE(message.find("'out.xml'"), std::string::npos) << message;
        EXPECT_NE(message.find("attribute 'label' of the element 'entry'"), std::string::npos) << message;
      }
      try
      {
        // Element content goes through the same check. A second writer is used, since the start
        // tag of "entry" is still unfinished in the first.
        XMLWriter data(os, "out.xml");
        data.start("Seq").content(text);
        FAIL() << "accepted " << text;
      }
      catch (const Exception::UnableToCreateFile& e)
      {
        EXPECT_NE(std::string(e.what()).find("of the element 'Seq'"), std::string::npos) << e.what();
      }
    }
  }
}

TEST(XMLWriter, NumbersAreShortestWithSchemaSpellings)
{
  const double inf = std::numeric_limits<double>::infinity();
  // The expected texts are the fewest digits that read back to the same double. NaN loses its
  // sign, and infinity is spelt INF as in XML Schema.
  const struct
  {
    double value;
    const char* text;
  } doubles[] = {{0.1, "0.1"},   {3.0, "3"},        {1e-300, "1e-300"},  {-2.5e21, "-2.5e+21"},
                 {1.0 / 3.0, "0.3333333333333333"}, {std::nan(""), "NaN"}, {-std::nan(""), "NaN"},
                 {inf, "INF"},   {-inf, "-INF"}};
  for (const auto& c : doubles)
  {
    EXPECT_EQ(numberText(c.value), c.text);
    if (std::isfinite(c.value))
    {
      // Guards the table itself: a shortened text that no longer names the same double would be
      // caught here.
      EXPECT_EQ(std::stod(c.text), c.value);
    }
  }
  // A float given as a double keeps the digits of its double; singleAttribute writes its own.
  EXPECT_EQ(numberText(0.1f), "0.10000000149011612");
  std::ostringstream os;
  XMLWriter xml(os, "doc.xml");
  xml.start("e").singleAttribute("a", 0.1f).singleAttribute("b", std::numeric_limits<float>::infinity()).empty();
  xml.flush();
  EXPECT_EQ(os.str(), "<e a=\"0.1\" b=\"INF\"/>\n");

  EXPECT_EQ(numberText(-7), "-7");
  EXPECT_EQ(numberText(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(numberText(std::numeric_limits<long long>::min()), "-9223372036854775808");
  EXPECT_EQ(numberText(false), "false");
  EXPECT_EQ(numberText(std::vector<double>{1.5, -inf, 2}), "1.5 -INF 2");
}

TEST(XMLWriter, PositionIsTheByteOffsetAcrossFlushes)
{
  std::stringbuf sink;
  // Sits between the stream and the string, so all output passes through it before it reaches
  // `sink`.
  Internal::ChecksumStreamBuf counting(&sink, 4096);
  std::ostream os(&counting);
  XMLWriter xml(os, "doc.xml");
  // With this encoding the two input bytes of the accented letter become the six bytes &#xe9;, so
  // a position that counted input bytes would drift with every item.
  xml.declaration("ISO-8859-1");
  xml.start("list").open();
  std::vector<std::uint64_t> offsets;
  const std::string payload(70000, 'A'); // larger than what the writer buffers for character data
  for (int i = 0; i < 40; ++i)
  {
    // Taken before the item is started; one byte still precedes the '<' on the item's line, hence
    // the + 1.
    offsets.push_back(xml.position() + 1);
    xml.start("item").attribute("id", i).attribute("name", "caf\xc3\xa9").open();
    xml.start("binary").encodedContent(payload);
    // Closes "item"; encodedContent has already closed "binary".
    xml.end();
  }
  xml.end();
  // The second flush has nothing left to write and must be harmless.
  xml.flush().flush();
  const std::string text = sink.str();
  // 40 payloads of 70000 bytes make 2.8 million, above the limit of 2097152, so the output has
  // outgrown the writer's buffers many times.
  ASSERT_GT(text.size(), 2u << 20);
  for (int i = 0; i < 40; ++i)
  {
    ASSERT_LT(offsets[i], text.size());
    // Compares 12 characters: for item 0 that is <item id="0" with the closing quote, for item 10
    // it ends after the second digit.
    EXPECT_EQ(text.compare(offsets[i], 12, "<item id=\"" + std::to_string(i) + "\"", 0, 12), 0) << i;
  }
}

TEST(XMLWriter, MisuseIsAPreconditionFailure)
{
  std::ostringstream os;
  XMLWriter xml(os, "doc.xml");
  // No start tag is open yet, so there is nothing an attribute could belong to.
  EXPECT_THROW(xml.attribute("a", 1), Exception::Precondition);
  EXPECT_THROW(xml.end(), Exception::Precondition);
  // Still works after the two refused calls, so those must not have changed the writer's state.
  xml.start("a");
  // The start tag of "a" is unfinished until open, empty or a content call completes it; before
  // that, neither a child nor an end tag may follow.
  EXPECT_THROW(xml.start("b"), Exception::Precondition);
  EXPECT_THROW(xml.end(), Exception::Precondition);
}
