/*
 * Builds table lines from fields and keeps a field from altering the shape of the table, by
 * quoting it or by refusing it with an exception, as the quoting mode says.
 */
#include <Tarvex/FORMAT/TableWriter.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/LineReader.h>

namespace Tarvex
{
  namespace
  {
    constexpr char quote = '"';
  }

  TableWriter::TableWriter(char separator, Quoting quoting) : separator_(separator), quoting_(quoting) {}

  String TableWriter::row(std::initializer_list<std::string_view> fields) const
  {
    String line;
    appendRow_(line, fields);
    return line;
  }

  void TableWriter::writeRow(std::ostream& out, std::initializer_list<std::string_view> fields)
  {
    // Naming the template argument selects the template; a plain call would pick this overload
    // again and never end.
    writeRow<std::initializer_list<std::string_view>>(out, fields);
  }

  void TableWriter::appendField_(String& line, std::string_view field) const
  {
    // One pass: the plot table sends millions of short fields through here.
    bool changes_table = false;
    bool has_quote = false;
    for (const char c : field)
    {
      if (c == separator_ || c == '\n' || c == '\r')
      {
        changes_table = true;
        break;
      }
      has_quote = has_quote || c == quote;
    }
    // Without quoting, quote characters are ordinary text and pass through unchanged.
    if (!changes_table && (quoting_ == Quoting::REFUSED || !has_quote))
    {
      line += field;
      return;
    }
    if (quoting_ == Quoting::REFUSED)
    {
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "the table field '" + LineReader::shortened(String(field)) +
                                           "' holds the separator or a line break, and the table has no quoting");
    }
    line += quote;
    for (char c : field)
    {
      // Doubling an inner quote lets a reader tell it from the closing one: a"b becomes "a""b".
      if (c == quote) line += quote;
      line += c;
    }
    line += quote;
  }
}
