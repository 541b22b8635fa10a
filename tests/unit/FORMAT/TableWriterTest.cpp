/*
 * Pins down how a row of fields becomes one line of separated text. The separator decides which
 * fields need quotes; with quoting refused, a field that would break the table throws instead.
 * Rows are checked both as returned strings and as lines written to a stream.
 */
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/TableWriter.h>

#include <gtest/gtest.h>

#include <sstream>

using namespace Tarvex;
using Quoting = TableWriter::Quoting;

TEST(TableWriter, FieldsAreQuotedOnlyWhereTheyWouldChangeTheTable)
{
  struct Case
  {
    char separator;
    const char* field;
    const char* written;
  };
  // Quotes are doubled inside a quoted field, and a lone carriage return is enough to need
  // quoting.
  const Case cases[] = {
      {',', "plain", "plain"},
      {',', "", ""},
      {',', "2,3-butanedione", "\"2,3-butanedione\""},
      {',', "say \"hi\"", "\"say \"\"hi\"\"\""},
      {',', "two\nlines", "\"two\nlines\""},
      {',', "cr\r", "\"cr\r\""},
      {',', "a;b\tc", "a;b\tc"}, // other separators' characters are plain text
      {';', "a;b", "\"a;b\""},
      {' ', "intensity range", "\"intensity range\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TableWriter(c.separator).row({"x", c.field}), String("x") + c.separator + c.written) << c.field;
}

TEST(TableWriter, WithoutQuotingFieldsThatWouldChangeTheTableAreRefused)
{
  const TableWriter tab('\t', Quoting::REFUSED);
  // A quote character is harmless here, since nothing is quoted in this mode and the separator is
  // a tab.
  EXPECT_EQ(tab.row({"x\"y", "a,b", ""}), "x\"y\ta,b\t");
  for (const char* field : {"a\tb", "a\nb", "a\rb"}) EXPECT_THROW(tab.row({"ok", field}), Exception::IllegalArgument);
}

TEST(TableWriter, RowsEndWithALineFeed)
{
  EXPECT_EQ(TableWriter(',').row(StringList{}), "");
  EXPECT_EQ(TableWriter(',').row({"", ""}), ",");

  std::ostringstream out;
  TableWriter writer(';');
  writer.writeRow(out, StringList{"RT", "a;b"});
  // An empty row still writes its line feed, giving the blank line in the expected text.
  writer.writeRow(out, {});
  writer.writeRow(out, {"1.5"});
  EXPECT_EQ(out.str(), "RT;\"a;b\"\n\n1.5\n");
}
