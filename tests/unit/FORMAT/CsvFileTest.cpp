/*
 * Checks how delimited text becomes rows and how rows become text again, with quoting switched on
 * and off. The reading cases write literal bytes into a temporary directory, so line ends, blank
 * lines and the byte order mark are exactly known. The writing case compares the stored bytes
 * first and then reads them back, which ties both directions together. A short last case covers
 * the date and time texts of DateTime.
 */
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/DATASTRUCTURES/DateTime.h>
#include <Tarvex/FORMAT/CsvFile.h>

#include "support/TempDirectory.h"

#include <gtest/gtest.h>

using namespace Tarvex;
using Tarvex::Test::TempDirectory;

TEST(CsvFile, RowsSplitAtTheSeparatorWithoutQuoting)
{
  TempDirectory dir;
  // The literal is split after the byte order mark because a hex escape takes in the hex digits
  // that follow, here the 12 of 12.5.
  const String path = dir.write("c.txt", "\xEF\xBB\xBF" "12.5,3.25\r\n\n   \n1,2,3\n\"a,b\",c\nlast,\n");
  CsvFile csv(path, ',', false, -1);
  ASSERT_EQ(csv.rowCount(), 4u);
  StringList fields;
  csv.getRow(0, fields);
  EXPECT_EQ(fields, (StringList{"12.5", "3.25"})); // byte order mark and CR gone
  EXPECT_EQ(csv.row(1), (StringList{"1", "2", "3"}));
  // With quoting off a quote is an ordinary character, so the comma inside the quotes splits as
  // well.
  EXPECT_EQ(csv.row(2), (StringList{"\"a", "b\"", "c"}));
  // A separator at the end of a line opens one more field, which is empty.
  EXPECT_EQ(csv.row(3), (StringList{"last", ""}));
  EXPECT_EQ(csv.lineNumber(0), 1u);
  EXPECT_EQ(csv.lineNumber(1), 4u); // blank lines are no rows but keep the count of lines
  EXPECT_THROW(csv.getRow(4, fields), Exception::IndexOverflow);

  // The limit counts rows, not lines: the first two lines of the file hold only one row, yet two
  // are returned.
  EXPECT_EQ(CsvFile(path, ',', false, 2).rowCount(), 2u);
  EXPECT_EQ(CsvFile(path, ';', false).row(1), StringList{"1,2,3"});
  EXPECT_THROW(CsvFile(dir.file("missing.txt")), Exception::FileNotFound);
}

TEST(CsvFile, QuotedFields)
{
  TempDirectory dir;
  const String path = dir.write("q.csv", "\"a,b\",\"say \"\"hi\"\"\",plain\n\"\",x\"y\n");
  CsvFile csv(path, ',', true);
  EXPECT_EQ(csv.row(0), (StringList{"a,b", "say \"hi\"", "plain"}));
  EXPECT_EQ(csv.row(1), (StringList{"", "x\"y"}));

  for (const char* bad : {"ok\n\"open,field\n", "ok\n\"closed\"then,more\n"})
  {
    const String broken = dir.write("broken.csv", bad);
    try
    {
      CsvFile(broken, ',', true);
      ADD_FAILURE() << "no error for " << bad;
    }
    catch (const Exception::ParseError& e)
    {
      EXPECT_NE(String(e.what()).find(broken + "', line 2"), String::npos) << e.what();
    }
  }
}

TEST(CsvFile, WrittenTablesReadBack)
{
  TempDirectory dir;
  const StringList awkward{"plain", "with,comma", "with \"quote\"", "", "two\nlines"};
  CsvFile table;
  table.addRow({"h1", "h2", "h3", "h4", "h5"});
  table.addRow(awkward);
  table.store(dir.file("t.csv"));
  // Only fields holding a separator, a quote or a line feed are quoted, with inner quotes doubled;
  // the empty field is written as nothing.
  EXPECT_EQ(Tarvex::Test::readFile(dir.file("t.csv")),
            "h1,h2,h3,h4,h5\nplain,\"with,comma\",\"with \"\"quote\"\"\",,\"two\nlines\"\n");
  CsvFile back(dir.file("t.csv"), ',', true);
  // The file has three physical lines but two rows, since the line feed inside quotes belongs to
  // the field.
  ASSERT_EQ(back.rowCount(), 2u);
  EXPECT_EQ(back.row(1), awkward);

  CsvFile unquoted(';', false);
  unquoted.addRow({"a,b", "c"});
  unquoted.store(dir.file("u.csv"));
  EXPECT_EQ(Tarvex::Test::readFile(dir.file("u.csv")), "a,b;c\n");
  // Without quoting this field would read back as two, so store refuses it and leaves no file
  // behind.
  unquoted.addRow({"a;b"});
  EXPECT_THROW(unquoted.store(dir.file("v.csv")), Exception::IllegalArgument);
  EXPECT_FALSE(std::filesystem::exists(dir.file("v.csv")));
}

TEST(DateTime, DateAndTimeTexts)
{
  DateTime t;
  EXPECT_EQ(t.getDate(), "");
  EXPECT_EQ(t.getTime(), "");
  t.set("2024-03-07T21:05:09");
  EXPECT_EQ(t.getDate(), "2024-03-07");
  EXPECT_EQ(t.getTime(), "21:05:09");
}
