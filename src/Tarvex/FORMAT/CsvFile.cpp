/*
 * Holds a separated text table in memory, read from and written to files. Loading goes line by
 * line: unquoted tables are split at the separator, while quoted ones pass through a small parser
 * whose unfinished field and row are carried over to the next line. Rows and their line numbers
 * lie in two parallel vectors, which must grow and shrink together. Storing writes through an
 * atomic output file and a table writer.
 */
#include <Tarvex/FORMAT/CsvFile.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/AtomicOutputFile.h>
#include <Tarvex/FORMAT/LineReader.h>
#include <Tarvex/FORMAT/TableWriter.h>
#include <Tarvex/FORMAT/TextFile.h>

#include <algorithm>
#include <cctype>

namespace Tarvex
{
  namespace
  {
    constexpr char quote = '"';
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

    // An empty line counts as blank too. The character is taken as unsigned char because
    // std::isspace is undefined for negative values.
    bool isBlank(const String& line)
    {
      return std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c); });
    }

    // Long lines are cut in messages; the line number says where the rest is.
    String excerpt(const String& line) { return LineReader::shortened(line); }
  }

  CsvFile::CsvFile(char separator, bool quoted) : separator_(separator), quoted_(quoted) {}

  CsvFile::CsvFile(const String& filename, char separator, bool quoted, int first_n)
  {
    load(filename, separator, quoted, first_n);
  }

  // A negative first_n reads all rows, 0 reads none. The text is read before the old content is
  // cleared, so a failure to open the file leaves the table as it was.
  void CsvFile::load(const String& filename, char separator, bool quoted, int first_n)
  {
    TextFile text(filename);
    clear();
    separator_ = separator;
    quoted_ = quoted;
    filename_ = filename;

    // A quoted field may span lines; its row then starts at the line where the field opened.
    StringList fields;
    String field;
    bool open_quote = false;
    std::size_t row_line = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
      // Counts finished rows, not lines. A row that has been opened is still completed, since the
      // count cannot change before it is stored.
      if (first_n >= 0 && rows_.size() >= static_cast<std::size_t>(first_n)) break;
      String line = text[i];
      // Must come before the quote check, or the mark would stand in front of an opening quote and
      // the field would be read as plain text.
      if (i == 0 && line.hasPrefix(byte_order_mark)) line.erase(0, byte_order_mark.size());
      if (open_quote)
      {
        // Puts back the line break that was lost when the text was cut into lines. Blank lines
        // inside quotes are therefore kept, whereas those between rows are skipped.
        field += '\n';
      }
      else
      {
        if (isBlank(line)) continue;
        row_line = i + 1;
        if (!quoted_)
        {
          line.split(separator_, fields);
          rows_.push_back(fields);
          line_numbers_.push_back(row_line);
          continue;
        }
      }
      open_quote = splitQuoted_(line, i + 1, open_quote, field, fields);
      if (open_quote) continue;
      rows_.push_back(std::move(fields));
      line_numbers_.push_back(row_line);
      fields.clear();
    }
    if (open_quote)
    {
      throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, excerpt(field),
                                  "the file '" + filename_ + "', line " + String(row_line) +
                                      ": a quoted field is not closed");
    }
  }

  // Returns true while a quoted field is still open at the end of the line; the caller then passes
  // the same field and fields again with the next line. For the lines a,"b and c",d the first call
  // stores a and keeps b, the second completes the field and adds d.
  bool CsvFile::splitQuoted_(const String& line, std::size_t line_number, bool in_quotes, String& field,
                             StringList& fields) const
  {
    std::size_t pos = 0;
    while (true)
    {
      // A quote opens a field only as its first character; in a"b it is ordinary text.
      if (!in_quotes && pos < line.size() && line[pos] == quote && field.empty())
      {
        in_quotes = true;
        ++pos;
      }
      if (in_quotes)
      {
        while (true)
        {
          if (pos >= line.size()) return true; // the field goes on in the next line
          if (line[pos] == quote)
          {
            // A doubled quote inside quotes stands for one quote: "x""y" gives x"y.
            if (pos + 1 < line.size() && line[pos + 1] == quote)
            {
              field += quote;
              pos += 2;
              continue;
            }
            ++pos;
            break;
          }
          field += line[pos++];
        }
        in_quotes = false;
        if (pos < line.size() && line[pos] != separator_)
        {
          throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, excerpt(line),
                                      "the file '" + filename_ + "', line " + String(line_number) +
                                          ": text follows the closing quote of a field");
        }
      }
      else
      {
        // With no further separator, find returns npos and the minimum makes the field end with
        // the line.
        const std::size_t end = std::min(line.find(separator_, pos), line.size());
        field += line.substr(pos, end - pos);
        pos = end;
      }
      fields.push_back(std::move(field));
      field.clear();
      if (pos >= line.size()) return false;
      ++pos; // the separator; a separator at the end leaves one empty field
    }
  }

  // The target is replaced at commit; if writing a row throws, the output file's destructor
  // discards the temporary one.
  void CsvFile::store(const String& filename) const
  {
    AtomicOutputFile file(filename);
    TableWriter writer(separator_, quoted_ ? TableWriter::Quoting::AS_NEEDED : TableWriter::Quoting::REFUSED);
    for (const StringList& fields : rows_) writer.writeRow(file.stream(), fields);
    file.commit();
  }

  // The reference is valid until the rows are changed.
  const StringList& CsvFile::row(std::size_t row) const
  {
    if (row >= rows_.size())
    {
      throw Exception::IndexOverflow(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, static_cast<long long>(row),
                                     static_cast<long long>(rows_.size()));
    }
    return rows_[row];
  }

  void CsvFile::getRow(std::size_t row, StringList& fields) const { fields = this->row(row); }

  // Counts from 1 and gives the line where the row starts; 0 marks a row added in memory.
  std::size_t CsvFile::lineNumber(std::size_t row) const
  {
    this->row(row); // range check
    return line_numbers_[row];
  }

  void CsvFile::addRow(const StringList& fields)
  {
    rows_.push_back(fields);
    line_numbers_.push_back(0);
  }

  // Keeps the separator and the quoting mode.
  void CsvFile::clear()
  {
    rows_.clear();
    line_numbers_.clear();
    filename_.clear();
  }
}
