// Every text reader takes its lines through LineReader: the three line ends, numbers from 1, a
// bound on the line length that names file and line, and messages that cannot flood the output.
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/LineReader.h>

#include "support/TempDirectory.h"

#include <gtest/gtest.h>

using namespace Tarvex;
using Tarvex::Test::TempDirectory;

namespace
{
  std::vector<std::pair<std::size_t, String>> allLines(const std::string& file, std::size_t max_length = LineReader::kMaxLineLength)
  {
    LineReader reader(file, max_length);
    std::vector<std::pair<std::size_t, String>> lines;
    String line;
    while (reader.next(line)) lines.emplace_back(reader.lineNumber(), line);
    return lines;
  }
}

TEST(LineReader, LineEndsAndNumbers)
{
  TempDirectory dir;
  using Lines = std::vector<std::pair<std::size_t, String>>;
  const std::vector<std::pair<std::string, Lines>> cases = {
      {"", {}},
      {"a", {{1, "a"}}},
      {"a\n", {{1, "a"}}},
      {"\n", {{1, ""}}},
      {"a\nb\r\nc\rd", {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}}},
      {"a\r\r\nb\n\n", {{1, "a"}, {2, ""}, {3, "b"}, {4, ""}}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(allLines(dir.write("lines.txt", text)), expected) << text;

  // a CRLF split between two reads of the file is one line end
  for (std::size_t cut : {std::size_t(65535), std::size_t(65536)})
  {
    const std::string text = std::string(cut - 1, 'x') + "\r\nnext\n";
    const auto lines = allLines(dir.write("split.txt", text));
    ASSERT_EQ(lines.size(), 2u) << cut;
    EXPECT_EQ(lines[0].second.size(), cut - 1);
    EXPECT_EQ(lines[1], (std::pair<std::size_t, String>{2, "next"}));
  }
}

TEST(LineReader, ALineBeyondTheBoundNamesFileAndLine)
{
  TempDirectory dir;
  const std::string file = dir.write("long.txt", "short\n" + std::string(1024, 'x') + "\n" + std::string(1025, 'y') + "\n");
  LineReader reader(file, 1024);
  String line;
  ASSERT_TRUE(reader.next(line));
  ASSERT_TRUE(reader.next(line));
  EXPECT_EQ(line.size(), 1024u);
  try
  {
    reader.next(line);
    FAIL() << "a line of 1025 bytes was read";
  }
  catch (const Exception::ParseError& e)
  {
    EXPECT_EQ(std::string(e.what()), "the file '" + file + "', line 3: a line longer than 1 KiB");
  }

  // a whole file without a line break, beyond the default bound
  const std::string endless = dir.write("endless.txt", std::string(LineReader::kMaxLineLength + 1, 'z'));
  EXPECT_THROW(allLines(endless), Exception::ParseError);
  EXPECT_EQ(allLines(dir.write("longest.txt", std::string(LineReader::kMaxLineLength, 'z'))).size(), 1u);
}

TEST(LineReader, OpeningNamesTheFile)
{
  TempDirectory dir;
  EXPECT_THROW(LineReader(dir.file("absent.txt")), Exception::FileNotFound);
  EXPECT_THROW(LineReader(dir.path()), Exception::FileNotReadable);
  // a name that is not UTF-8 is the name of the file
  EXPECT_EQ(allLines(dir.write("r\xfcn.txt", "bytes\n")).size(), 1u);
}

TEST(LineReader, ShortenedTexts)
{
  EXPECT_EQ(LineReader::shortened("short"), "short");
  EXPECT_EQ(LineReader::shortened(String(80, 'a')), String(80, 'a'));
  EXPECT_EQ(LineReader::shortened(String(81, 'a')), String(80, 'a') + "...");
  EXPECT_EQ(LineReader::shortened(String(8 << 20, '7'), 200).size(), 203u);
  // never inside a UTF-8 sequence: the two-byte "ü" starting at byte 4 goes whole
  EXPECT_EQ(LineReader::shortened("abcd\xc3\xbc" "efgh", 5), "abcd...");
  EXPECT_EQ(LineReader::shortened("abcd\xc3\xbc" "efgh", 6), "abcd\xc3\xbc...");
}
