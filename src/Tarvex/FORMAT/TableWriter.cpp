#include <Tarvex/FORMAT/TableWriter.h>

#include <Tarvex/CONCEPT/Exception.h>

namespace Tarvex
{
  namespace
  {
    constexpr char quote = '"';

    // Long fields are cut in messages.
    String excerpt(std::string_view field)
    {
      constexpr std::size_t shown = 80;
      return field.size() <= shown ? String(field) : String(field.substr(0, shown)) + "...";
    }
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
    writeRow<std::initializer_list<std::string_view>>(out, fields);
  }

  void TableWriter::appendField_(String& line, std::string_view field) const
  {
    const bool breaks_line = field.find_first_of("\r\n") != std::string_view::npos;
    const bool splits = field.find(separator_) != std::string_view::npos;
    const bool has_quote = field.find(quote) != std::string_view::npos;
    if (!breaks_line && !splits && (quoting_ == Quoting::REFUSED || !has_quote))
    {
      line += field;
      return;
    }
    if (quoting_ == Quoting::REFUSED)
    {
      throw Exception::IllegalArgument(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                       "the table field '" + excerpt(field) +
                                           "' holds the separator or a line break, and the table has no quoting");
    }
    line += quote;
    for (char c : field)
    {
      if (c == quote) line += quote;
      line += c;
    }
    line += quote;
  }
}
