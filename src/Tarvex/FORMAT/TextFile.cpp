/*
 * Loads a text file into a list of lines, optionally trimmed and filtered, and stores the list
 * with a line feed after each line.
 */
#include <Tarvex/FORMAT/TextFile.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/AtomicOutputFile.h>
#include <Tarvex/FORMAT/File.h>
#include <Tarvex/FORMAT/LineReader.h>

namespace Tarvex
{
  TextFile::TextFile(const String& filename, bool trim_lines, int first_n, bool skip_empty_lines)
  {
    load(filename, trim_lines, first_n, skip_empty_lines);
  }

  void TextFile::load(const String& filename, bool trim_lines, int first_n, bool skip_empty_lines)
  {
    StringList lines;
    File::whileReading(filename, [&] {
      LineReader reader(filename);
      String line;
      // first_n counts kept lines, so skipped empty ones do not use it up; a negative value sets
      // no limit.
      while ((first_n < 0 || lines.size() < static_cast<size_t>(first_n)) && reader.next(line))
      {
        if (trim_lines) line.trim();
        if (skip_empty_lines && line.empty()) continue;
        lines.push_back(std::move(line));
      }
    });
    // Replaced only after the whole read, so a load that throws keeps the old lines.
    lines_ = std::move(lines);
  }

  void TextFile::store(const String& filename) const
  {
    AtomicOutputFile file(filename);
    for (const String& line : lines_) file.stream() << line << '\n';
    file.commit();
  }
}
