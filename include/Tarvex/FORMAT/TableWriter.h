#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <initializer_list>
#include <ostream>
#include <string_view>

namespace Tarvex
{
  /// The layout of every separated text table the suite writes (CSV, TSV, the plot table, the
  /// ASCII chromatogram file): the fields of a row joined by one separator character, each row
  /// ended by "\n".
  ///
  /// Quoting::AS_NEEDED: a field that holds the separator, a double quote or a line break (CR
  /// or LF) is written in double quotes, its quotes doubled, as CsvFile reads it back; every
  /// other field is written as it is. Quoting::REFUSED, for tables whose readers know no
  /// quotes: a field that holds the separator or a line break would change the table and raises
  /// Exception::IllegalArgument; a quote is an ordinary character there.
  ///
  /// Which characters may separate a table at all is decided by singleCharacterSeparator.
  class TableWriter
  {
  public:
    enum class Quoting
    {
      AS_NEEDED,
      REFUSED
    };

    static constexpr char line_end = '\n';

    explicit TableWriter(char separator, Quoting quoting = Quoting::AS_NEEDED);

    /// The line of `fields` (any range of texts), without the line end.
    template <typename Fields>
    String row(const Fields& fields) const
    {
      String line;
      appendRow_(line, fields);
      return line;
    }
    String row(std::initializer_list<std::string_view> fields) const;

    /// Writes the line of `fields` and the line end to `out`.
    template <typename Fields>
    void writeRow(std::ostream& out, const Fields& fields)
    {
      line_.clear();
      appendRow_(line_, fields);
      line_ += line_end;
      out.write(line_.data(), static_cast<std::streamsize>(line_.size()));
    }
    void writeRow(std::ostream& out, std::initializer_list<std::string_view> fields);

    char getSeparator() const { return separator_; }
    Quoting getQuoting() const { return quoting_; }

  private:
    template <typename Fields>
    void appendRow_(String& line, const Fields& fields) const
    {
      bool first = true;
      for (const auto& field : fields)
      {
        if (!first) line += separator_;
        first = false;
        appendField_(line, std::string_view(field));
      }
    }
    void appendField_(String& line, std::string_view field) const;

    char separator_;
    Quoting quoting_;
    String line_; ///< the row being written, kept to reuse its memory
  };
}
