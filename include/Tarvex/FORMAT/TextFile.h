#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

namespace Tarvex
{
  /// The lines of a text file. Line ends ("\n", "\r\n" or "\r") are not part of the lines.
  class TextFile
  {
  public:
    using const_iterator = StringList::const_iterator;
    using iterator = StringList::iterator;

    TextFile() = default;
    /// Loads `filename` at once; see load().
    explicit TextFile(const String& filename, bool trim_lines = false, int first_n = -1,
                      bool skip_empty_lines = false);

    /// Replaces the lines by those of `filename`. With `trim_lines` white space around each line
    /// goes; `first_n` >= 0 keeps only the first n lines (counted after skipping); with
    /// `skip_empty_lines` lines that are empty (after trimming, if trimmed) are dropped. The lines
    /// are read by LineReader. Throws Exception::FileNotFound or Exception::FileNotReadable,
    /// Exception::ParseError for a line beyond LineReader::kMaxLineLength, and
    /// Exception::OutOfMemory naming the file; the lines stay as they were then.
    void load(const String& filename, bool trim_lines = false, int first_n = -1,
              bool skip_empty_lines = false);
    /// Writes every line followed by "\n" through an AtomicOutputFile. Throws
    /// Exception::UnableToCreateFile or Exception::IOException (write failed).
    void store(const String& filename) const;

    void appendLine(const String& line) { lines_.push_back(line); }

    const_iterator begin() const { return lines_.begin(); }
    const_iterator end() const { return lines_.end(); }
    iterator begin() { return lines_.begin(); }
    iterator end() { return lines_.end(); }
    size_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    const String& operator[](size_t i) const { return lines_[i]; }
    const StringList& lines() const { return lines_; }

  private:
    StringList lines_;
  };
}
