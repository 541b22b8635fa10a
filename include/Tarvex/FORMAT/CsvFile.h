#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <cstddef>
#include <vector>

namespace Tarvex
{
  /// A table of text fields, one row per line, fields split at one separator character.
  ///
  /// Reading: lines end with "\n", "\r\n" or "\r"; lines that are empty or hold only blanks
  /// are no rows; a UTF-8 byte order mark before the first line is dropped. Fields are not
  /// trimmed. With quote handling a field that starts with a double quote runs to the closing
  /// quote (the separator inside it does not split, "" stands for one quote, the quotes are
  /// removed, and a line break inside it is part of the field, as "\n"); a quote inside an
  /// unquoted field is an ordinary character. Without quote handling every quote is an
  /// ordinary character.
  ///
  /// Writing: through TableWriter, with Quoting::AS_NEEDED when the table has quote handling
  /// and Quoting::REFUSED when it has none.
  class CsvFile
  {
  public:
    /// An empty table for writing, separated by "," and with quote handling.
    CsvFile() = default;
    /// An empty table for writing with `separator` and the given quote handling.
    explicit CsvFile(char separator, bool quoted = true);
    /// Reads `filename`; see load().
    explicit CsvFile(const String& filename, char separator = ',', bool quoted = false, int first_n = -1);

    /// Replaces the rows by those of `filename`: with `first_n` >= 0 only the first n rows.
    /// Throws Exception::FileNotFound, Exception::FileNotReadable, or Exception::ParseError
    /// naming the file and line of a quoted field that is not closed or is followed by text.
    void load(const String& filename, char separator = ',', bool quoted = false, int first_n = -1);
    /// Writes every row through an AtomicOutputFile (the old file stays until the new one is
    /// complete); a row without fields is an empty line. Throws Exception::IllegalArgument for
    /// a field that cannot be written without quote handling, Exception::UnableToCreateFile or
    /// Exception::IOException.
    void store(const String& filename) const;

    std::size_t rowCount() const { return rows_.size(); }
    /// The fields of row `row` (from 0); throws Exception::IndexOverflow past the last row.
    void getRow(std::size_t row, StringList& fields) const;
    const StringList& row(std::size_t row) const;
    /// The line of the loaded file (from 1) that row `row` was read from.
    std::size_t lineNumber(std::size_t row) const;
    /// The file the rows were read from (empty for a table made in memory).
    const String& getFilename() const { return filename_; }

    void addRow(const StringList& fields);
    void clear();

    char getSeparator() const { return separator_; }
    bool isQuoted() const { return quoted_; }

  private:
    /// Splits one line of a quoted table into `fields`, continuing `field` when `in_quotes`
    /// (a quoted field from the line before); returns whether a quoted field stays open.
    bool splitQuoted_(const String& line, std::size_t line_number, bool in_quotes, String& field,
                      StringList& fields) const;

    char separator_ = ',';
    bool quoted_ = true;
    String filename_;
    std::vector<StringList> rows_;
    std::vector<std::size_t> line_numbers_;
  };
}
