#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

#include <cstddef>
#include <vector>

namespace Tarvex
{
  /// The lines of a text file, one at a time, for every text reader of the suite: a line longer
  /// than the bound is refused, so that a file without line breaks cannot exhaust the memory.
  ///
  /// A line ends at "\n", "\r\n" or a lone "\r"; the line end is not part of the line. The file
  /// is opened by the bytes of its name. Errors name the file and the line:
  /// Exception::FileNotFound and FileNotReadable on opening, Exception::ParseError for a line
  /// beyond the bound ("a line longer than 1 MiB"), Exception::IOException when a read fails.
  ///
  /// \code
  /// LineReader lines(filename);
  /// String line;
  /// while (lines.next(line)) ...;  // lines.lineNumber() is the line's number, from 1
  /// \endcode
  class LineReader
  {
  public:
    /// The longest line any text reader takes: far beyond the longest line of a real file (a
    /// protein sequence on one line, a comment of an MSP entry).
    static constexpr std::size_t kMaxLineLength = std::size_t(1) << 20;

    explicit LineReader(const String& filename, std::size_t max_line_length = kMaxLineLength);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    /// The next line; false at the end of the file.
    bool next(String& line);
    /// The number of the line next() gave last (0 before the first).
    std::size_t lineNumber() const { return line_number_; }
    const String& getFilename() const { return filename_; }
    /// Throws Exception::ParseError naming the file, the current line and `message`.
    [[noreturn]] void fail(const String& message) const;

    /// `text` for a message: at most `longest` bytes (cut at a character boundary) and "..."
    /// when longer, so that one broken line cannot flood the error output.
    static String shortened(const String& text, std::size_t longest = 80);

  private:
    /// Refills the buffer; false at the end of the file.
    bool fill_();

    String filename_;
    std::size_t max_line_length_;
    int descriptor_ = -1;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::size_t line_number_ = 0;
    bool after_carriage_return_ = false; ///< the last line ended with "\r": a "\n" next is part of it
  };
}
